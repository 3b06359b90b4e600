# Small helpers shared by the folders' CMake files.

# pxlm_add_test(NAME name [MAIN main] SOURCES ... LIBS ...)
# One GoogleTest program, registered with CTest as one test, run headless. MAIN is the library
# with its main(): pxlm_testmain (a QApplication, the default) or pxlm_coretestmain (a
# QCoreApplication, for code without widgets).
function(pxlm_add_test)
  cmake_parse_arguments(T "" "NAME;MAIN" "SOURCES;LIBS" ${ARGN})
  if(NOT T_MAIN)
    set(T_MAIN pxlm_testmain)
  endif()
  add_executable(${T_NAME} ${T_SOURCES})
  target_link_libraries(${T_NAME} PRIVATE ${T_MAIN} ${T_LIBS})
  add_test(NAME ${T_NAME} COMMAND ${T_NAME})
  set_tests_properties(${T_NAME} PROPERTIES
    ENVIRONMENT "QT_QPA_PLATFORM=offscreen;PXLM_TEST_DATA=${CMAKE_SOURCE_DIR}/tests/data"
    TIMEOUT 600)
endfunction()

# pxlm_add_bench(NAME name SOURCES ... LIBS ...)
# One bench program over the bench support library (its main is BenchMain, bench/support).
function(pxlm_add_bench)
  cmake_parse_arguments(B "" "NAME" "SOURCES;LIBS" ${ARGN})
  add_executable(${B_NAME} ${B_SOURCES})
  target_link_libraries(${B_NAME} PRIVATE pxlm_benchsupport benchmark::benchmark ${B_LIBS})
endfunction()

# pxlm_add_test_folder(PREFIX prefix [MAIN main] LIBS ...)
# Every test_*.cpp of the calling folder becomes one test program named PREFIX_<file>, so that
# folders grow by adding files, not by editing this list.
function(pxlm_add_test_folder)
  cmake_parse_arguments(F "" "PREFIX;MAIN" "LIBS;EXTRA_SOURCES" ${ARGN})
  file(GLOB tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/test_*.cpp)
  foreach(src IN LISTS tests)
    get_filename_component(stem ${src} NAME_WE)
    string(REGEX REPLACE "^test_" "" stem ${stem})
    pxlm_add_test(NAME ${F_PREFIX}_${stem} MAIN "${F_MAIN}" SOURCES ${src} ${F_EXTRA_SOURCES}
                  LIBS ${F_LIBS})
  endforeach()
endfunction()
