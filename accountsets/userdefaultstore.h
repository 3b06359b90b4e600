#pragma once
// Access to the user default settings store: text values per user, module code and key, kept on
// the server in rows (chunks) and reached through the UserDefault* business services. Three kinds
// of values live there: the default selection ("DefaultFund"), the category order ("GroupOrder")
// and each category's members (key = the category's caption). For each of them a value in the
// host's ini file serves when the server answers without rows.
//
// Every request is built here, and every attribute value goes through XmlAttrValue, so that any
// caption (with "&", "<", ">" or double quotes) travels as data.
//
// What the server keeps: StoreCall is a business service call (BussinessMethod, qmservice.h),
// which pxlm-host's server answers with the handlers of host/server/userdefaultservices.cpp.
// They keep one row per user, module code, key and chunk (table user_defaults: l_user,
// vc_module, vc_key, l_chunk, vc_value). UserDefaultSetPub and UserDefaultSetEx with id 1 (or
// SetPub without an id) start the value afresh, dropping its other chunks; id N > 1 writes
// chunk N and is refused unless chunk N - 1 is there and chunk 1 came from the same connection.
// UserDefaultGet answers every chunk in chunk order. UserDefaultDel removes every key of the
// module except the kept captions, "DefaultFund" and "GroupOrder". The user is always the one
// logged in; no request names him.
#include "qmmsgbox.h"

#include <QLatin1StringView>
#include <QString>
#include <QStringList>
#include <memory>

class TRecordset;

inline constexpr QLatin1StringView kDefaultFundKey{"DefaultFund"};
inline constexpr QLatin1StringView kGroupOrderKey{"GroupOrder"};

// Ini fallbacks in the host's ini file (IniFilename).
inline constexpr QLatin1StringView kIniDefaultSection{"UserDefaultSet"};
inline constexpr QLatin1StringView kIniDefaultKey{"DefaultSelectFund"};
inline constexpr QLatin1StringView kIniGroupSection{"UserGroup"}; // keys "GroupOrder", captions
// Message-box caption and flags (a warning) of a failed read.
extern const QString kReadFailureCaption; // "获取默认设置账套"
inline constexpr int kReadFailureFlags = qmmb::kIconWarning;

// --- request strings

// An attribute value with "&", "<", ">" and double quotes escaped (tab, line feed and carriage
// return as character references, so that no reader's attribute normalisation turns them into
// blanks). The one escaping routine of every request below.
QString XmlAttrValue(const QString& value);

QString UserDefaultGetParams(const QString& module, const QString& key);
// Without an id the store starts the value afresh; with one it writes that chunk. A value of
// several chunks ("DefaultFund" above 550 ids) is therefore written with ids "1", "2", ...: written
// without, only its last chunk would stay.
QString UserDefaultSetPubParams(const QString& module, const QString& key, const QString& value);
QString UserDefaultSetPubParams(const QString& module, const QString& key, const QString& value,
                                const QString& id);
QString UserDefaultSetExParams(const QString& module, const QString& key, const QString& value,
                               const QString& id);
// `exceptKeys`: the kept category captions as KeptKeysText gives them.
QString UserDefaultDelParams(const QString& module, const QString& exceptKeys);
QString CheckUserDefaultGetParams(const QString& module);
// The kept captions for UserDefaultDel: each in single quotes (a quote inside doubled), separated
// by commas; no captions give an empty text (every category key of the module goes).
QString KeptKeysText(const QStringList& captions);

// --- stored lists

// Splits at commas only. Blanks and control characters around an entry are not part of it,
// those inside stay; an empty entry between two commas stays an empty entry. A text that is empty
// or blank gives no entries (rather than one empty caption or id).
QStringList SplitStoredList(const QString& text);
// The captions of a stored category order: its entries (SplitStoredList) without the blank ones,
// which name no category (the order is never written with them, and no value is stored under an
// empty key), without "DefaultFund" and "GroupOrder" (those keys hold other values), and without
// a caption met before (exact comparison): one key is one category.
QStringList SplitCategoryOrder(const QString& text);
// Joins the rows of one value in row order: a value is appended with a comma in front once the
// text is not empty (so a leading empty value adds nothing).
QString JoinStoredValues(const QStringList& values);

// --- calls

// One store call as the server answered it.
struct TStoreAnswer
{
    bool Ok = false;
    QString Message;                  // the server's text on failure (may be empty)
    std::shared_ptr<TRecordset> Rows; // null when the answer carries no rows document
    int RowCount() const;
    // The field's text over all rows in row order (null cells as empty text); empty when the
    // field is missing.
    QStringList Column(const QString& field) const;
};

// Calls a store service. An answer that cannot be read is a failure with a message.
TStoreAnswer StoreCall(const QString& service, const QString& params);

// Shows a failure's message under `caption` with `flags`, when the message is not empty.
void ReportStoreFailure(const QString& message, const QString& caption,
                        int flags = qmmb::kIconWarning);

enum class TIniFallback { Use, Skip };

// A value read from the store.
struct TSettingRead
{
    bool Ok = false;      // the call succeeded (the value may still come from the ini file)
    QString Value;        // empty after a failure
    QString Message;      // the server's text on failure
    bool FromIni = false; // the server had no rows and the ini fallback gave the value
    bool Stored = false;  // the server had rows for the key
};

enum class TStoredRows { First, All };
// Reads one key as the server keeps it: its first row, or every row joined in row order
// (JoinStoredValues). No ini fallback, and a failure is not reported here (ReportReadFailure).
// An answer with rows but without the value field is a failure with a message.
TSettingRead ReadStoredValue(const QString& module, const QString& key,
                             TStoredRows rows = TStoredRows::First);

// Reads the default selection, the category order or another single value, and reports a
// failure with a message under kReadFailureCaption (a warning); after a failure the ini file is not
// consulted. "DefaultFund" is written in chunks, so its rows are joined in chunk order
// (JoinStoredValues); every other key is its first row. Without rows, "DefaultFund" and
// "GroupOrder" read their ini fallbacks (unless `fallback` is Skip).
TSettingRead ReadSetting(const QString& module, const QString& key,
                         TIniFallback fallback = TIniFallback::Use);
// Reads a category's members: all rows joined in row order; without rows the ini fallback
// ("UserGroup", key = the caption) unless `fallback` is Skip. A failure is not reported here:
// whether the message shows is the caller's (ReportReadFailure).
TSettingRead ReadMembers(const QString& module, const QString& caption,
                         TIniFallback fallback = TIniFallback::Use);
// Shows a failed read's message under kReadFailureCaption as a warning (when not empty).
void ReportReadFailure(const TSettingRead& read);
