#pragma once
// Rows shaped like the run list, for the benches: ids, account sets, ~40 fund names of about ten
// Chinese characters, methods and states, business dates, start and end times, ~20 steps of about
// eight characters and ~5 users. Deterministic, so runs compare.
#include "recordset.h"

#include <QString>
#include <algorithm>
#include <random>
#include <vector>

namespace BenchRuns {

inline QString ChineseText(std::mt19937& rng, int length)
{
    static const char16_t pool[] = u"基金账套做账复核估值凭证科目余额申购赎回分红净值资产负债"
                                   "收益费用托管清算交易证券债券股票期货利息核算";
    const int n = int(sizeof(pool) / sizeof(pool[0])) - 1;
    QString text;
    for (int i = 0; i < length; ++i)
        text += QChar(pool[rng() % unsigned(n)]);
    return text;
}

inline std::shared_ptr<TRecordset> MakeRuns(int rows)
{
    std::mt19937 rng(20240301);
    std::vector<QString> names, steps, users;
    for (int i = 0; i < 40; ++i)
        names.push_back(ChineseText(rng, 9 + int(rng() % 3)));
    for (int i = 0; i < 20; ++i)
        steps.push_back(ChineseText(rng, 7 + int(rng() % 3)));
    for (int i = 0; i < 5; ++i)
        users.push_back(QStringLiteral("user%1").arg(i + 1));

    TRecordsetBuilder b;
    const int id = b.AddField("l_id", TFieldType::Integer);
    const int ztbh = b.AddField("l_ztbh", TFieldType::Integer);
    const int name = b.AddField("vc_name", TFieldType::String);
    const int zzfs = b.AddField("l_zzfs", TFieldType::Integer);
    const int zt = b.AddField("l_zt", TFieldType::Integer);
    const int ywrq = b.AddField("d_ywrq", TFieldType::Date);
    const int kszx = b.AddField("d_kszxrq", TFieldType::DateTime);
    const int jszx = b.AddField("d_jszxrq", TFieldType::DateTime);
    const int zxbz = b.AddField("vc_zxbz", TFieldType::String);
    const int zzr = b.AddField("vc_zzr", TFieldType::String);
    b.Reserve(rows);
    // Ids in a shuffled order so that sorting by id does real work.
    std::vector<qint64> ids(static_cast<size_t>(rows));
    for (int i = 0; i < rows; ++i)
        ids[size_t(i)] = i + 1;
    std::shuffle(ids.begin(), ids.end(), rng);
    const qint32 firstDay = qint32(QDate(2020, 1, 1).toJulianDay());
    for (int i = 0; i < rows; ++i) {
        b.AppendRow();
        const int fund = int(rng() % 40);
        b.SetInt(id, ids[size_t(i)]);
        b.SetInt(ztbh, 1000 + fund);
        b.SetText(name, names[size_t(fund)]);
        b.SetInt(zzfs, int(rng() % 2));
        b.SetInt(zt, int(rng() % 3));
        const qint32 day = firstDay + qint32(rng() % 1500);
        b.SetDateDay(ywrq, day);
        const qint64 start = (qint64(day) - 2440588) * 86400000 + qint64(rng() % 86400) * 1000;
        b.SetDateTimeMs(kszx, start);
        if (rng() % 10 != 0)
            b.SetDateTimeMs(jszx, start + qint64(rng() % 3600000));
        b.SetText(zxbz, steps[size_t(rng() % 20)]);
        b.SetText(zzr, users[size_t(rng() % 5)]);
    }
    return b.Finish();
}

} // namespace BenchRuns
