#pragma once
// Loading the host's libraries by name (qmCommon, modules) and looking up their entries.
//
// A library name is a plain name: "qmCommon", "libqmCommon.so" or the Windows form
// "qmCommon.dll" (the ".dll" is dropped on other systems). A name with a path separator, a drive
// or ".." is refused: names can come from outside and must never load an arbitrary file.
//
// Search order: the folders of the search path override when one is set (SetLibrarySearchPath,
// or the environment variable PXLM_LIBRARY_PATH, folders separated as in PATH) and then nothing
// else; otherwise the running program's folder first, then its private library folder
// (../lib/pxlm from it, where the packages install the module and qmCommon), then the system
// loader's own search.
//
// Loaded libraries stay loaded until the program ends; the registry owns them. A library that
// could not be loaded is tried again on the next call.
#include "qmhost_global.h"

#include <QFunctionPointer>
#include <QString>
#include <QStringList>

class QLibrary;

QMHOST_EXPORT bool IsPlainLibraryName(const QString& name);

// The loaded library, or null when the name is refused or the library is not found or loads not.
QMHOST_EXPORT QLibrary* LoadLibHandle(const QString& name);
// The entry `procName` of the library, or null when the library or the entry is missing.
QMHOST_EXPORT QFunctionPointer GetLibProcAddress(const QString& libraryName, const char* procName);

// Folders searched instead of the default order; an empty list goes back to the default (or to
// PXLM_LIBRARY_PATH when that is set).
QMHOST_EXPORT void SetLibrarySearchPath(const QStringList& folders);
QMHOST_EXPORT QStringList LibrarySearchPath(); // the override in force, empty when none
