/*
 * Forwards dictionary and date requests to functions resolved by name in a library, and falls back
 * to plain defaults when a function is not found. For a dictionary, the library fills the lists
 * first, then captions are rewritten in place, and the "all" entry goes in last, so it never gets
 * a code prefix. The default account date builds on the database date by whole-day arithmetic.
 */
#include "qmpubutils.h"

#include "qmcommonapi.h"
#include "qmini.h"
#include "qmlibrary.h"
#include "qmutils.h"

#include <cmath>

namespace {
bool showsCodeByDefault(const QString& name)
{
    return name == QStringLiteral("用户账套") || name == QStringLiteral("基金账套") ||
           name == QStringLiteral("管理账套");
}
} // namespace

int FillDictionaryItems(const QString& name, QStringList* codes, QStringList* captions, bool addAll,
                        const QVariant& showCode)
{
    // Looked up at every call: the library may be replaced or appear while the host runs.
    const auto fill = reinterpret_cast<TFillDictionaryToItems>(GetLibProcAddress(
        QString::fromLatin1(qmcommon::kLibrary), qmcommon::kFillDictionaryToItems));
    if (!fill)
        return 0;
    const int count = fill(reinterpret_cast<const char16_t*>(name.utf16()), codes, captions);
    if (count > 0) {
        const bool withCode =
            showCode.typeId() == QMetaType::Bool ? showCode.toBool() : showsCodeByDefault(name);
        // The prefix comes from the code list, so a caller that passes no `codes` gets bare
        // captions even with `showCode` true.
        if (withCode && codes && captions) {
            // Bounded by the shortest of the three: a count of 3 with only 2 captions rewrites 2.
            // Code "01" with caption "A" becomes "01_A".
            const int n = int(std::min({qsizetype(count), codes->size(), captions->size()}));
            for (int i = 0; i < n; ++i)
                (*captions)[i] = (*codes)[i] + u'_' + (*captions)[i];
        }
    }
    if (addAll && count > 1) {
        if (codes)
            codes->prepend(QStringLiteral("0"));
        if (captions)
            captions->prepend(QStringLiteral("<全部>"));
    }
    return count;
}

int FillDictionaryToLists(const QString& name, QStringList* codes, QStringList* captions)
{
    return FillDictionaryItems(name, codes, captions, false, QVariant());
}

QDateTime CurrentDatabaseDate()
{
    const auto getDate = reinterpret_cast<TGetDatabaseDate>(
        GetLibProcAddress(QString::fromLatin1(qmcommon::kLibrary), qmcommon::kGetDatabaseDate));
    if (getDate) {
        const QDateTime dt = qmFloatToDateTime(getDate());
        // A floating date that does not convert also ends at the local clock.
        if (dt.isValid())
            return dt;
    }
    return QDateTime::currentDateTime();
}

QDate GetDefaultAccountDate()
{
    int step = 0;
    if (!ReadIniValue(HostExeIniFilename(), QStringLiteral("SysInfo"),
                      QStringLiteral("AccountDateStep"), step))
        step = 0;
    // Whole days of the floating date, truncated toward zero, then moved by the step.
    const double day = std::trunc(qmDateTimeToFloat(CurrentDatabaseDate())) + step;
    // A database date of 45000.75 with a step of -1 gives 44999, the day before.
    return qmFloatToDateTime(day).date();
}
