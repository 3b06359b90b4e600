#pragma once
// Ini access of the host: plain UTF-8 text files that a person can read and write by hand.
//
// Format: "[Section]" lines open a section, "key=value" lines hold values, lines starting with
// ';' or '#' are comments. Section names and keys are matched with ASCII letters folded (as on
// Windows); other characters, Chinese ones included, must match exactly. Blanks around a key or a
// value are not part of it; a value enclosed in double quotes loses the quotes (so that a value
// with blanks at its ends can be stored). When a section or key occurs twice, the first one
// counts.
//
// Writing rewrites the whole file atomically (a temporary file beside it, flushed to disk, then
// renamed over the old one), so a crash or a full disk never leaves half a file. Comments, blank
// lines and lines we do not understand are kept as they were. A write that cannot be carried out
// returns false and leaves the old file untouched; so does a file that is not UTF-8 (it reads with
// replacement characters, and rewriting it would put them in place of the user's text).
//
// Boolean values are written as "True" and "False"; "1", "0", "true" and "false" in any case are
// read back as Booleans.
#include "qmhost_global.h"

#include <QString>

// Reads a value. False (and `value` unchanged) when the file, the section or the key is missing,
// or when the text does not convert to the asked type.
QMHOST_EXPORT bool ReadIniValue(const QString& file, const QString& section, const QString& key,
                                QString& value);
QMHOST_EXPORT bool ReadIniValue(const QString& file, const QString& section, const QString& key,
                                int& value);
QMHOST_EXPORT bool ReadIniValue(const QString& file, const QString& section, const QString& key,
                                bool& value);

// Writes a value, creating the file, its folder, the section or the key when needed. False when
// the section or key cannot be written as one line (empty, line breaks, '=' in a key, ']' in a
// section) or the file cannot be replaced.
QMHOST_EXPORT bool WriteIniValue(const QString& file, const QString& section, const QString& key,
                                 const QString& value);
QMHOST_EXPORT bool WriteIniValue(const QString& file, const QString& section, const QString& key,
                                 int value);
QMHOST_EXPORT bool WriteIniValue(const QString& file, const QString& section, const QString& key,
                                 bool value);
// Why the last WriteIniValue of this thread failed, as a message for the user ("设置无法写入 …：
// 磁盘已满，原文件未改动"); empty after a write that succeeded.
QMHOST_EXPORT QString IniWriteFailedMessage();
// A string literal is text, not a Boolean (without this, const char* would convert to bool).
inline bool WriteIniValue(const QString& file, const QString& section, const QString& key,
                          const char* value)
{
    return WriteIniValue(file, section, key, QString::fromUtf8(value));
}

// The host's ini file. The host sets it once at start; until then it is
// "<user configuration folder>/pxlm/pxlm-host.ini" (~/.config/pxlm/pxlm-host.ini on Linux).
QMHOST_EXPORT QString IniFilename();
QMHOST_EXPORT void SetIniFilename(const QString& file); // empty: back to the default

// The ini file named after the host executable, "<name of the running program>.ini". On Windows
// this file sits beside the executable; here programs live in read-only folders, so it sits in
// the same configuration folder as IniFilename(): "<user configuration folder>/pxlm/<program>.ini".
// For pxlm-host both names lead to the same file, which is harmless: their sections differ.
QMHOST_EXPORT QString HostExeIniFilename();
QMHOST_EXPORT void SetHostExeIniFilename(const QString& file); // empty: back to the default
