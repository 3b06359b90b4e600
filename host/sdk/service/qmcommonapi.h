#pragma once
// Entries of the host's common library qmCommon, which callers find at run time by name
// (LoadLibHandle(kQmCommonLibrary), then GetLibProcAddress). A missing library or entry gives a
// null pointer; each caller has its own fallback.
#include <QString>
#include <QStringList>
#include <QVariant>

// Calling convention of the host's exported entries.
#if defined(_WIN32) && !defined(_WIN64)
#define QM_STDCALL __stdcall
#else
#define QM_STDCALL
#endif

namespace qmcommon {
inline constexpr const char* kLibrary = "qmCommon";
inline constexpr const char* kFillDictionaryToItems = "FillDictionaryToItems";
inline constexpr const char* kGetDatabaseDate = "GetDatabaseDate";
inline constexpr const char* kCurrentModuleInfo = "CurrentModuleInfo";
} // namespace qmcommon

extern "C" {
// "FillDictionaryToItems": replaces the contents of both lists (either may be null) with the
// entries of the named dictionary (a NUL-terminated UTF-16 text), codes and captions in step,
// and returns their number; 0 when the dictionary is unknown, empty or cannot be read.
using TFillDictionaryToItems = int(QM_STDCALL*)(const char16_t* name, QStringList* codes,
                                                QStringList* captions);
// "GetDatabaseDate": the database server's current date and time as a floating date (qmutils.h);
// the local clock when the server cannot be asked.
using TGetDatabaseDate = double(QM_STDCALL*)();
// "CurrentModuleInfo": `result` becomes the text of the parameter string for
// "Account_List_Valuate" of the logged-in user. Returns >= 0 on success, < 0 on failure with
// `message` saying why. `argument` (may be null or empty) and `flags` are reserved.
using TCurrentModuleInfo = int(QM_STDCALL*)(const char16_t* argument, int flags, QVariant* result,
                                            QString* message);
}
