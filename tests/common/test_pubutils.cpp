// qmPubUtils over the real qmCommon: dictionaries into code and caption lists, the default date.
#include "hostservicestandin.h"
#include "qmhostservices.h"
#include "qmini.h"
#include "qmlibrary.h"
#include "qmpubutils.h"
#include "qmservice.h"
#include "qmxml.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// The host's services as the server gives them, from the stand-in's fields each test sets.
class PubUtilsTest : public ::testing::Test
{
protected:
    // The ini path names a file that does not exist until a test writes a value to it, so every
    // test starts without a date step.
    void SetUp() override
    {
        SetLibrarySearchPath({});
        SetHostExeIniFilename(FDir.filePath(QStringLiteral("pxlm-host.ini")));
        FHost.Dictionaries = {
            {QStringLiteral("基金账套"),
             {{QStringLiteral("01"), QStringLiteral("成长基金")},
              {QStringLiteral("02"), QStringLiteral("价值基金")}}},
            {QStringLiteral("用户列表"),
             {{QStringLiteral("1"), QStringLiteral("张三")},
              {QStringLiteral("2"), QStringLiteral("李四")}}},
            {QStringLiteral("管理账套"), {{QStringLiteral("9"), QStringLiteral("唯一")}}},
        };
        // Half an hour past midnight, so the time part is not zero and the tests can see whether
        // it is kept or dropped.
        FHost.Now = QDateTime(QDate(2024, 3, 1), QTime(0, 30, 0));
    }
    // Both settings outlive the fixture object, so they are cleared here, before FDir is destroyed
    // and its directory removed.
    void TearDown() override
    {
        SetHostExeIniFilename({});
        SetLibrarySearchPath({});
    }

    QTemporaryDir FDir;
    THostServiceStandIn FHost;
};
} // namespace

TEST_F(PubUtilsTest, DictionariesShowCodesAndTheAllEntryAsAsked)
{
    // The count is the number of entries in the dictionary, not the length of the lists. With the
    // "all" entry added, the user list still gives 2 although codes holds "0", "1" and "2".
    struct Case
    {
        QString name;
        bool addAll;
        // Only a Boolean decides whether captions carry the code. Otherwise the name does: 基金账套
        // shows "01_成长基金", while 用户列表 shows just "张三".
        QVariant showCode;
        int count;
        QStringList codes, captions;
    };
    const Case cases[] = {
        {QStringLiteral("基金账套"),
         false,
         QVariant(),
         2,
         {"01", "02"},
         {QStringLiteral("01_成长基金"), QStringLiteral("02_价值基金")}},
        {QStringLiteral("用户列表"),
         false,
         QVariant(),
         2,
         {"1", "2"},
         {QStringLiteral("张三"), QStringLiteral("李四")}},
        {QStringLiteral("用户列表"),
         true,
         QVariant(true),
         2,
         {"0", "1", "2"},
         {QStringLiteral("<全部>"), QStringLiteral("1_张三"), QStringLiteral("2_李四")}},
        {QStringLiteral("基金账套"),
         true,
         QVariant(false),
         2,
         {"0", "01", "02"},
         {QStringLiteral("<全部>"), QStringLiteral("成长基金"), QStringLiteral("价值基金")}},
        // Not a Boolean: the default for the name.
        {QStringLiteral("基金账套"),
         false,
         QVariant(QStringLiteral("False")),
         2,
         {"01", "02"},
         {QStringLiteral("01_成长基金"), QStringLiteral("02_价值基金")}},
        // A single entry gets no "all" entry.
        {QStringLiteral("管理账套"), true, QVariant(), 1, {"9"}, {QStringLiteral("9_唯一")}},
        {QStringLiteral("没有的字典"), true, QVariant(), 0, {}, {}},
    };
    for (const Case& c : cases) {
        // New lists for each case, so that nothing left from the case before can affect the
        // comparison.
        QStringList codes, captions;
        EXPECT_EQ(FillDictionaryItems(c.name, &codes, &captions, c.addAll, c.showCode), c.count)
            << qPrintable(c.name);
        EXPECT_EQ(codes, c.codes) << qPrintable(c.name);
        EXPECT_EQ(captions, c.captions) << qPrintable(c.name);
    }

    QStringList codes, captions;
    ASSERT_EQ(FillDictionaryToLists(QStringLiteral("基金账套"), &codes, &captions), 2);
    EXPECT_EQ(captions.first(), QStringLiteral("01_成长基金"));
    // Either list may be missing.
    EXPECT_EQ(FillDictionaryItems(QStringLiteral("用户列表"), nullptr, &captions, true, {}), 2);
    // The list still held two captions from the call before. Finding exactly three shows that
    // filling replaces the old content instead of adding to it.
    EXPECT_EQ(captions, (QStringList{QStringLiteral("<全部>"), QStringLiteral("张三"),
                                     QStringLiteral("李四")}));
}

TEST_F(PubUtilsTest, DefaultAccountDateIsTheDatabaseDateMovedByTheStep)
{
    // The database date keeps its time of day; only the default account date is cut down to a day.
    EXPECT_EQ(CurrentDatabaseDate(), FHost.Now);
    EXPECT_EQ(GetDefaultAccountDate(), QDate(2024, 3, 1)); // no ini file: step 0

    const QString ini = HostExeIniFilename();
    struct Case
    {
        QString step;
        QDate expected;
    };
    // The step counts whole days from 2024-03-01. As 2024 is a leap year, -1 gives February 29,
    // and 2 gives March 3.
    const Case cases[] = {
        {QStringLiteral("-1"), QDate(2024, 2, 29)}, // yesterday, time dropped
        {QStringLiteral("2"), QDate(2024, 3, 3)},
        {QStringLiteral("abc"), QDate(2024, 3, 1)}, // not a number: 0
    };
    for (const Case& c : cases) {
        // If the write failed, the step of the case before would still apply, so the test stops.
        ASSERT_TRUE(WriteIniValue(ini, QStringLiteral("SysInfo"), QStringLiteral("AccountDateStep"),
                                  c.step));
        EXPECT_EQ(GetDefaultAccountDate(), c.expected) << qPrintable(c.step);
    }
    // Each call asks the server again.
    FHost.Now = QDateTime(QDate(2030, 1, 1), QTime(23, 59, 59));
    // The step is written as a number this time, not as text. One day back from 2030-01-01 also
    // crosses the year, and the late hour does not push the result forward.
    ASSERT_TRUE(
        WriteIniValue(ini, QStringLiteral("SysInfo"), QStringLiteral("AccountDateStep"), -1));
    EXPECT_EQ(GetDefaultAccountDate(), QDate(2029, 12, 31));
}

TEST_F(PubUtilsTest, WithoutQmCommonTheClockIsLocalAndDictionariesEmpty)
{
    QTemporaryDir empty;
    // The search is limited to an empty directory, so the library cannot be found there; TearDown
    // resets the path.
    SetLibrarySearchPath({empty.path()});
    // Starts with an entry to show that a failed fill neither clears the list nor adds the "all"
    // entry, even though it is asked for.
    QStringList codes{QStringLiteral("kept")}, captions;
    EXPECT_EQ(FillDictionaryItems(QStringLiteral("基金账套"), &codes, &captions, true, {}), 0);
    EXPECT_EQ(codes, QStringList{QStringLiteral("kept")}); // nothing changed
    EXPECT_TRUE(captions.isEmpty());

    const QDateTime before = QDateTime::currentDateTime();
    const QDateTime now = CurrentDatabaseDate();
    EXPECT_GE(now, before.addMSecs(-1));
    EXPECT_LE(now, QDateTime::currentDateTime());
    const QDate today = QDate::currentDate();
    const QDate got = GetDefaultAccountDate();
    EXPECT_TRUE(got == today || got == QDate::currentDate()); // midnight may pass in between
}
