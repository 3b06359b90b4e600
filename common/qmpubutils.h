#pragma once
// qmPubUtils: dictionary lookups into code and caption lists, and the default business date.
// Both go through the host's common library qmCommon, looked up by name at every call, and
// degrade quietly when it is missing: no dictionary entries, the local clock.
#include <QDate>
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QVariant>

// Fills `codes` and `captions` (either may be null) from the host's dictionary `name` and
// returns the number of entries the host delivered (0 without qmCommon).
// - `showCode`: a Boolean says whether captions show as "code_caption"; null or any other type
//   means: yes for the account-set dictionaries "用户账套", "基金账套" and "管理账套", else no.
// - `addAll`: with more than one entry, code "0" and caption "<全部>" are put in front (not
//   counted in the result).
int FillDictionaryItems(const QString& name, QStringList* codes, QStringList* captions, bool addAll,
                        const QVariant& showCode);
// FillDictionaryItems without the "all" entry and with the default code display.
int FillDictionaryToLists(const QString& name, QStringList* codes, QStringList* captions);

// The database server's current date and time; the local clock without qmCommon.
QDateTime CurrentDatabaseDate();
// The database date moved by "AccountDateStep" days (section "SysInfo" of HostExeIniFilename(),
// 0 when missing), time of day dropped.
QDate GetDefaultAccountDate();
