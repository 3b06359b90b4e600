#pragma once
// The monitor window's layout, kept per user in the settings store on the server so that it
// follows the user to any desktop: the window's size and position and each list's columns (order,
// widths, hidden ones) and sort, as one JSON object in one value. One value is written by one
// service call, which the server runs as one transaction: a save that is cut off anywhere leaves
// the value it replaced or the whole new one, never a mix of the two.
//
// The values live under a module code of their own, apart from the account-set categories of
// "ckyw_1" (the selection dialog removes every key there that is not a category it knows), under
// the key of the window's ini section, so that two module entries of one host keep two layouts.
// The server answers each user with his own values only and writes only his own.
#include <QJsonObject>
#include <QString>

struct TColumnLayoutState;

class TWindowLayoutStore
{
public:
    static inline const QString ModuleCode = QStringLiteral("ckyw_1.layout");

    explicit TWindowLayoutStore(QString key) : FKey(std::move(key)) {}
    const QString& Key() const { return FKey; }

    struct TRead
    {
        bool Ok = false;    // the server answered (with or without a value)
        QJsonObject Layout; // empty without a stored value, or when it was not a layout
        QString Message;    // why the server could not answer, or why the value was unreadable
    };
    // The stored layout. A value that is no JSON object (damaged, or written by something else)
    // reads as none, with a message, so that the window opens with its defaults.
    TRead Load() const;
    // Stores `layout` as the whole value; false with `message` when the server refused it.
    bool Save(const QJsonObject& layout, QString& message) const;

    // The text a layout is stored as, and back (an empty object for anything but an object).
    static QString ToText(const QJsonObject& layout);
    static QJsonObject FromText(const QString& text, QString* error = nullptr);

    // A list's entry: its columns as the list frame writes them, with the screen's pixels per inch
    // the widths were measured at.
    static QJsonObject ListEntry(const TColumnLayoutState& columns, int pixelsPerInch);
    // The columns of a list's entry with their widths for a screen of `pixelsPerInch`; a width
    // no screen could show (wider than kMaxColumnWidth at 96 dots per inch, or below 1) is left
    // out, so that the column keeps the width it has. False for an entry that is no list's.
    static bool ListColumns(const QJsonValue& entry, int pixelsPerInch,
                            TColumnLayoutState& columns);
    static constexpr int kMaxColumnWidth = 4000;

private:
    QString FKey;
};
