# Install rules and Debian packages.
#
# Programs go to bin; the module, qmCommon and the libraries they share into the private folder
# lib/pxlm, found through the run path ($ORIGIN), never through LD_LIBRARY_PATH; the desktop
# entry, icon, man pages and documents under share. `cpack -G DEB` makes one package per
# component:
#   common   pxlm-common    the libraries every program of the product links
#   desktop  pxlm-desktop   pxlm-host, the module, qmCommon, the desktop entry
#   server   pxlm-server    pxlm-server, its systemd unit, config file and system user (when built)
# Dependencies on Debian's libraries come from dpkg-shlibdeps; only what no program links
# (Qt's platform plugins and translations, the PDF font) is named by hand.

set(PXLM_PRIVATE_LIBDIR lib/pxlm)
set(PXLM_PACKAGE_MAINTAINER_NAME "pxlm maintainers" CACHE STRING "Maintainer named in the packages")
set(PXLM_PACKAGE_MAINTAINER_MAIL "pxlm-maintainers@example.org" CACHE STRING
    "Maintainer's mail address named in the packages")

find_program(PXLM_HELP2MAN help2man)

# pxlm_install_program(TARGET component DESCRIPTION text)
# A program in bin with its man page made from its --help.
# A program without a --help (NOMAN after the description) gets no man page.
function(pxlm_install_program target component description)
  set_target_properties(${target} PROPERTIES INSTALL_RPATH "$ORIGIN/../${PXLM_PRIVATE_LIBDIR}")
  install(TARGETS ${target} RUNTIME DESTINATION bin COMPONENT ${component})
  if(PXLM_HELP2MAN AND NOT "NOMAN" IN_LIST ARGN)
    set(page ${CMAKE_BINARY_DIR}/man/${target}.1.gz)
    add_custom_command(OUTPUT ${page}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/man
      COMMAND sh ${CMAKE_SOURCE_DIR}/packaging/make-manpage.sh $<TARGET_FILE:${target}> ${target}
              "${description}" ${PROJECT_VERSION} ${page}
      DEPENDS ${target} ${CMAKE_SOURCE_DIR}/packaging/make-manpage.sh VERBATIM)
    add_custom_target(${target}_manpage ALL DEPENDS ${page})
    install(FILES ${page} DESTINATION share/man/man1 COMPONENT ${component})
  endif()
endfunction()

# pxlm_install_private_libraries(component targets...)
function(pxlm_install_private_libraries component)
  foreach(target IN LISTS ARGN)
    set_target_properties(${target} PROPERTIES INSTALL_RPATH "$ORIGIN")
    install(TARGETS ${target} LIBRARY DESTINATION ${PXLM_PRIVATE_LIBDIR} COMPONENT ${component})
  endforeach()
endfunction()

# The documents every package carries: its copyright and changelog.
function(pxlm_install_package_docs component package)
  install(FILES ${CMAKE_SOURCE_DIR}/packaging/copyright DESTINATION share/doc/${package}
          COMPONENT ${component})
  install(FILES ${CMAKE_BINARY_DIR}/packaging/changelog.gz DESTINATION share/doc/${package}
          COMPONENT ${component})
endfunction()

configure_file(${CMAKE_SOURCE_DIR}/packaging/changelog.in ${CMAKE_BINARY_DIR}/packaging/changelog @ONLY)
add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/packaging/changelog.gz
  COMMAND gzip -9nf -k ${CMAKE_BINARY_DIR}/packaging/changelog
  DEPENDS ${CMAKE_BINARY_DIR}/packaging/changelog VERBATIM)
add_custom_target(pxlm_changelog ALL DEPENDS ${CMAKE_BINARY_DIR}/packaging/changelog.gz)

# common
pxlm_install_private_libraries(common qmhostcore pxlmplatformcore)
pxlm_install_package_docs(common pxlm-common)

# desktop
pxlm_install_program(pxlm-host desktop "bookkeeping-run monitor: the window, the service console and the administrator's commands")
pxlm_install_private_libraries(desktop PXLM qmCommon qmhost pxlmplatform)
install(FILES ${CMAKE_SOURCE_DIR}/packaging/pxlm.desktop DESTINATION share/applications COMPONENT desktop)
install(FILES ${CMAKE_SOURCE_DIR}/packaging/pxlm.svg DESTINATION share/icons/hicolor/scalable/apps
        COMPONENT desktop)
pxlm_install_package_docs(desktop pxlm-desktop)

# server: the program with its systemd unit, system user and config file from packaging/server.
if(TARGET pxlm-server)
  pxlm_install_program(pxlm-server server "bookkeeping-run monitor: the department's server")
  install(FILES ${CMAKE_SOURCE_DIR}/packaging/server/pxlm-server.service
          DESTINATION lib/systemd/system COMPONENT server)
  install(FILES ${CMAKE_SOURCE_DIR}/packaging/server/pxlm-server.sysusers
          DESTINATION lib/sysusers.d RENAME pxlm-server.conf COMPONENT server)
  install(FILES ${CMAKE_SOURCE_DIR}/packaging/server/server.conf
          DESTINATION /etc/pxlm COMPONENT server)
  pxlm_install_package_docs(server pxlm-server)
  set(PXLM_PACKAGE_SERVER ON)
endif()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME pxlm)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL common desktop)
if(PXLM_PACKAGE_SERVER)
  list(APPEND CPACK_COMPONENTS_ALL server)
endif()
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${PXLM_PACKAGE_MAINTAINER_NAME} <${PXLM_PACKAGE_MAINTAINER_MAIL}>")
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Our own libraries are looked up in the build tree; the packages that hold them are named below.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${CMAKE_BINARY_DIR}/bin)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(_pxlm_same "(= ${PROJECT_VERSION})")

set(CPACK_DEBIAN_COMMON_PACKAGE_NAME pxlm-common)
set(CPACK_COMPONENT_COMMON_DESCRIPTION
    "bookkeeping-run monitor: shared libraries\nThe record set and the host's core (service call, XML answers, ini files) that\nevery program of the bookkeeping-run monitor links.")
set(CPACK_DEBIAN_COMMON_PACKAGE_SECTION libs)

set(CPACK_DEBIAN_DESKTOP_PACKAGE_NAME pxlm-desktop)
set(CPACK_COMPONENT_DESKTOP_DESCRIPTION
    "bookkeeping-run monitor for fund accountants\nThe desktop monitor of bookkeeping runs: the host pxlm-host, the module\nand qmCommon. It works on an embedded SQLite file, on PostgreSQL directly\nor behind PgBouncer, and offers a service console and the administrator's\ncommands.")
# What the window needs at run time that no program links: the display plugins, Qt's Chinese
# texts and the font the PDFs are written in.
set(CPACK_DEBIAN_DESKTOP_PACKAGE_DEPENDS
    "pxlm-common ${_pxlm_same}, qt6-qpa-plugins, qt6-translations-l10n, fonts-wqy-microhei")
# Its postinst prints the hint to check the installation; CPack adds the ldconfig calls.
set(CPACK_DEBIAN_DESKTOP_PACKAGE_CONTROL_EXTRA ${CMAKE_SOURCE_DIR}/packaging/desktop/postinst)

set(CPACK_DEBIAN_SERVER_PACKAGE_NAME pxlm-server)
set(CPACK_COMPONENT_SERVER_DESCRIPTION
    "bookkeeping-run monitor: the department's server\npxlm-server answers the desktops' and engines' service calls over TLS\nfrom PostgreSQL, with its systemd unit, configuration file and system\nuser.")
set(CPACK_DEBIAN_SERVER_PACKAGE_DEPENDS "pxlm-common ${_pxlm_same}, systemd")
set(CPACK_DEBIAN_SERVER_PACKAGE_CONTROL_EXTRA ${CMAKE_SOURCE_DIR}/packaging/server/postinst
    ${CMAKE_SOURCE_DIR}/packaging/server/postrm ${CMAKE_SOURCE_DIR}/packaging/server/conffiles)

include(CPack)
