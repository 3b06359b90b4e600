// PXLM_rundurations against a real database on both products: an account set's latest run of
// each of its last business days (the days it has runs on) up to a date, under the grants.
#include "serverfixture.h"

#include "runlistfields.h"

namespace {

class TRunDurationsTest : public TServerTest
{
protected:
    void SetUp() override
    {
        TServerTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        // Account set 1 without the demo's runs: 80 weekdays of 2030 with a run each (day i
        // lasts 600 + 10 i seconds, every 7th failed), a second run on day 40 that succeeded
        // after the first failed, and a run still going on the last day asked for (day 75).
        Admin().ExecScript("DELETE FROM runs WHERE l_ztbh = 1");
        QDate day(2030, 1, 1);
        for (int i = 0; i < 80; ++i) {
            while (day.dayOfWeek() > 5)
                day = day.addDays(1);
            FDays << day;
            const int state = i == 75 ? 0 : i % 7 == 3 ? 2 : 1;
            Insert(day, 600 + 10 * i, i == 40 ? 2 : state);
            if (i == 40)
                FRerun = Insert(day, 900, 1);
            day = day.addDays(1);
        }
    }
    qint64 Insert(const QDate& day, int seconds, int state)
    {
        const qint64 id = ++FNextId;
        const QDateTime start(day, QTime(18, 0));
        auto stmt = Admin().Prepare(
            "INSERT INTO runs (l_id, l_ztbh, l_zzfs, d_ywrq, d_kszxrq, d_jszxrq, l_zt, vc_zxbz, "
            "vc_zzr) VALUES (?, 1, 2, ?, ?, ?, ?, '生成凭证', '基金会计')");
        stmt->BindInt(1, id);
        stmt->BindText(2, day.toString(Qt::ISODate));
        stmt->BindText(3, start.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss")));
        stmt->BindText(4, start.addSecs(seconds).toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss")));
        stmt->BindInt(5, state);
        stmt->Exec();
        return id;
    }
    TCallResult Durations(TPxlmServer& server, const QString& set, const QString& date)
    {
        return CallService(server, "PXLM_rundurations", Params({{"FundID", set}, {"sYwrq", date}}));
    }

    QList<QDate> FDays;
    qint64 FNextId = 9'000'000;
    qint64 FRerun = 0;
};

PXLM_BOTH_BACKENDS(TRunDurationsTest);

TEST_P(TRunDurationsTest, AnswersTheLatestRunOfEachOfTheLastBusinessDaysUpToTheDate)
{
    const TCallResult r = Durations(*FServer, "1", FDays[75].toString(Qt::ISODate));
    ASSERT_TRUE(r.Ok()) << r.Message.toStdString();
    ASSERT_EQ(r.Count(), runfields::kDurationDays);
    // Days 16 to 75: the weekends between them are no business days, the days after the date
    // are not asked for.
    QStringList dates, states, counts;
    for (int i = 16; i <= 75; ++i) {
        dates << FDays[i].toString(Qt::ISODate);
        states << QString::number(i == 75 ? 0 : i % 7 == 3 && i != 40 ? 2 : 1);
        counts << (i == 40 ? "2" : "1");
    }
    QStringList answered;
    for (const QString& d : r.Column(runfields::kBusinessDate))
        answered << QDate::fromString(d.left(10), Qt::ISODate).toString(Qt::ISODate);
    EXPECT_EQ(answered, dates);
    EXPECT_EQ(r.Column(runfields::kState), states);
    EXPECT_EQ(r.Column(runfields::kCount), counts);
    // The day run twice shows its latest run, the run that succeeded.
    EXPECT_EQ(r.Column(runfields::kId).value(40 - 16), QString::number(FRerun));
    const QStringList started = r.Column(runfields::kStarted),
                      last = r.Column(runfields::kLastExecuted);
    EXPECT_EQ(QDateTime::fromString(started.value(59), Qt::ISODate)
                  .secsTo(QDateTime::fromString(last.value(59), Qt::ISODate)),
              600 + 10 * 75);

    // Fewer days than that before the date: every one of them.
    const TCallResult early = Durations(*FServer, "1", FDays[9].toString(Qt::ISODate));
    ASSERT_TRUE(early.Ok()) << early.Message.toStdString();
    EXPECT_EQ(early.Count(), 10);
    // A date on a weekend: the days up to the Friday before it.
    const QDate saturday = FDays[75].addDays(6 - FDays[75].dayOfWeek());
    qsizetype friday = 75;
    while (friday + 1 < FDays.size() && FDays[friday + 1] <= saturday)
        ++friday;
    const TCallResult weekend = Durations(*FServer, "1", saturday.toString(Qt::ISODate));
    ASSERT_EQ(weekend.Count(), runfields::kDurationDays);
    EXPECT_EQ(weekend.Column(runfields::kBusinessDate).last().left(10),
              FDays[friday].toString(Qt::ISODate));
}

TEST_P(TRunDurationsTest, AnotherUsersAccountSetIsRefusedLikeOneThatDoesNotExist)
{
    auto other = Session("3");
    const TCallResult hidden = Durations(*other, "26", "2026-06-30");
    const TCallResult missing = Durations(*other, "987654", "2026-06-30");
    EXPECT_FALSE(hidden.Ok());
    EXPECT_FALSE(missing.Ok());
    EXPECT_EQ(hidden.Message, QStringLiteral("没有编号为 26 的账套"));
    EXPECT_EQ(missing.Message, QStringLiteral("没有编号为 987654 的账套"));
    // The same account set is answered to a user who holds it.
    EXPECT_TRUE(Durations(*FServer, "26", "2026-06-30").Ok());

    const struct
    {
        const char* set;
        const char* date;
    } bad[] = {{"", "2026-06-30"},
               {"1", "2026-02-30"},
               {"1", ""},
               {"1,2", "2026-06-30"},
               {"x", "2026-06-30"}};
    for (const auto& c : bad)
        EXPECT_FALSE(Durations(*FServer, c.set, c.date).Ok()) << c.set << " " << c.date;
    // An engine reads no durations.
    auto engine = Engine();
    EXPECT_FALSE(Durations(*engine, "1", "2026-06-30").Ok());
}

} // namespace
