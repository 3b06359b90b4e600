// Every class of code point through everything that stores and shows it: an engine's step
// (pxlm-host run step, and the report function called straight on PostgreSQL as an engine in
// psql would), the run list's answer (pxlm-host call PXLM_list, read by a strict XML reader),
// and the workbook of pxlm-host export read back by openpyxl, on SQLite and on PostgreSQL; texts
// already stored by older versions or other tools as well.
#include "pgconnection.h"
#include "qmxml.h"
#include "readback.h"
#include "recordset.h"
#include "reliabilityfixture.h"

#include <QDate>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QXmlStreamReader>
#include <gtest/gtest.h>
#include <sqlite3.h>

using namespace reliability;

namespace {

// Texts with one class of code point each are stored as the step of a run, then read back through
// the run list and an exported workbook and compared with what should be shown. Every test runs
// once per product: the fixture prepares a database and leaves two ways in, FEngine for writing
// runs and FDesktop for reading them, which on SQLite are the same file. The tests that compare
// steps first collect the expected text by run id and read afterwards, so one list call and one
// export serve all cases. Texts are built from code points here, so those above U+FFFF become
// surrogate pairs.
QString Ucs4(std::initializer_list<char32_t> codes)
{
    const std::u32string s(codes);
    return QString::fromUcs4(s.data(), qsizetype(s.size()));
}

// One text and the form it must have when read back. As an empty Shown means "unchanged", a case
// whose text should disappear cannot be written this way.
struct TTextCase
{
    const char* Name;
    QString Sent;
    QString Shown; // empty: shown as sent
};

// What an engine may send, and what every answer and file then shows.
std::vector<TTextCase> EngineCases()
{
    // Each character XML cannot carry is replaced by one U+FFFD in its place: 'a', 0x01, 'b' is
    // shown as 'a', U+FFFD, 'b'. NUL is not among the cases, as a command-line argument ends at
    // it; the raw texts stored on SQLite cover it.
    const QString r = QString(QChar(0xFFFD));
    return {
        {"C0 controls", Ucs4({'a', 0x01, 'b', 0x08, 'c', 0x0B, 'd', 0x0C, 'e', 0x1B, 'f', 0x1F}),
         "a" + r + "b" + r + "c" + r + "d" + r + "e" + r + "f" + r},
        {"tab and line feed", Ucs4({'a', 0x09, 'b', 0x0A, 'c'}), {}},
        {"U+FFFE and U+FFFF", Ucs4({0x751F, 0xFFFE, 0x6210, 0xFFFF}),
         Ucs4({0x751F, 0xFFFD, 0x6210, 0xFFFD})},
        // Noncharacters that XML allows: kept as the engine wrote them.
        {"other noncharacters", Ucs4({'n', 0xFDD0, 0xFDEF, 0x1FFFE, 0x10FFFF, 'n'}), {}},
        {"astral characters", Ucs4({0x1F600, 0x20000, 0x2A6D6, 0xE0001, 's'}), {}},
        {"DEL and C1 controls", Ucs4({'d', 0x7F, 0x80, 0x9F, 'd'}), {}},
    };
}

using TRun = THostRun;

// Empty when the text is well-formed XML 1.0, else the reader's complaint.
QString XmlProblem(const QByteArray& xml)
{
    QXmlStreamReader reader(xml);
    // An error also ends the loop, so reading stops at the first fault and hasError tells it from
    // a normal end.
    while (!reader.atEnd())
        reader.readNext();
    return reader.hasError() ? reader.errorString() : QString();
}

// Makes invisible characters readable in failure messages, one number per code point: 'a' and
// U+FFFD give "61 fffd ".
QString HexOf(const QString& text)
{
    QString out;
    for (char32_t c : text.toUcs4())
        out += QStringLiteral("%1 ").arg(uint(c), 0, 16);
    return out;
}

class TextClassesTest : public ::testing::TestWithParam<const char*>
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(FDir.isValid());
        // Taken once per test, so that the runs are stored and listed under the same date even
        // when midnight passes in between.
        FToday = QDate::currentDate().toString(Qt::ISODate);
        if (IsPg()) {
            const QString cluster = qEnvironmentVariable("PXLM_TEST_PG");
            if (cluster.isEmpty())
                GTEST_SKIP() << "PXLM_TEST_PG is not set: no PostgreSQL cluster for this run "
                                "(run the tests through scripts/with-pg.sh)";
            FCluster = cluster;
            // The process id keeps test processes running side by side apart. Tests within one
            // process use the same name in turn, so the database is dropped before it is created
            // and again in TearDown.
            FName = QStringLiteral("pxlm_tc%1").arg(QCoreApplication::applicationPid());
            TPgConnection admin(cluster);
            // FORCE ends sessions still connected, which would otherwise make the drop fail. The
            // connection goes to the cluster's own database, as one cannot drop the database one
            // is connected to.
            admin.ExecScript(("DROP DATABASE IF EXISTS " + FName + " WITH (FORCE)").toStdString());
            admin.ExecScript(("CREATE DATABASE " + FName).toStdString());
            FAdmin = cluster + " dbname=" + FName;
            const TRun setup = Host({"--db", FAdmin, "pg-setup"});
            ASSERT_EQ(setup.Exit, 0) << setup.Err.toStdString();
            FDesktop = FAdmin + " user=pxlm_u1";
            FEngine = FAdmin + " user=pxlm_e1";
        } else {
            // SQLite has no roles, so engine and desktop share one path.
            FDesktop = FEngine = FDir.filePath("pxlm.sqlite");
            ASSERT_EQ(Host({"--db", FDesktop, "seed"}).Exit, 0);
        }
    }
    void TearDown() override
    {
        // TearDown also runs after a skip in SetUp. FName is still empty then, and on SQLite, so
        // nothing is dropped.
        if (!FName.isEmpty()) {
            TPgConnection admin(FCluster);
            admin.ExecScript(("DROP DATABASE IF EXISTS " + FName + " WITH (FORCE)").toStdString());
        }
    }
    // Compared as a byte array, since == on two char pointers would compare addresses.
    bool IsPg() const { return QByteArray(GetParam()) == "PostgreSQL"; }

    // Returns the id the command prints. Output that is no number gives 0, so a failed start shows
    // up in the checks that follow.
    qint64 StartRun()
    {
        const TRun r = Host(
            {"--db", FEngine, "run", "start", "--fund", "1", "--date", FToday, "--method", "2"});
        EXPECT_EQ(r.Exit, 0) << r.Err.toStdString();
        return r.Out.trimmed().toLongLong();
    }
    // Stores `bytes` as the run's step behind every check, as an older version or another tool
    // may have done.
    void StoreRaw(qint64 run, const QByteArray& bytes)
    {
        if (IsPg()) {
            TPgConnection admin(FAdmin);
            auto stmt = admin.Prepare("UPDATE pxlm.runs SET vc_zxbz = ? WHERE l_id = ?");
            stmt->BindText(1, std::string_view(bytes.constData(), size_t(bytes.size())));
            stmt->BindInt(2, run);
            stmt->Exec();
            return;
        }
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(FDesktop.toUtf8().constData(), &db), SQLITE_OK);
        sqlite3_stmt* stmt = nullptr;
        // The bytes are bound as a blob with their length, so NUL and broken UTF-8 pass unread.
        // The cast then makes the stored value text without changing a byte; without it the column
        // would hold a blob.
        ASSERT_EQ(sqlite3_prepare_v2(db, "UPDATE runs SET vc_zxbz = CAST(? AS TEXT) WHERE l_id = ?",
                                     -1, &stmt, nullptr),
                  SQLITE_OK);
        sqlite3_bind_blob(stmt, 1, bytes.constData(), int(bytes.size()), SQLITE_TRANSIENT);
        sqlite3_bind_int64(stmt, 2, run);
        // SQLITE_DONE also comes back when no row has this id; that would only show later, as a
        // step that does not match.
        EXPECT_EQ(sqlite3_step(stmt), SQLITE_DONE);
        sqlite3_finalize(stmt);
        sqlite3_close(db);
    }
    // The steps of today's runs of account set 1 as the run list answers them, by run.
    QHash<qint64, QString> ListedSteps()
    {
        // One arg() fills both %1, so the range begins and ends today.
        const QString params =
            QStringLiteral("<Params><FundID>1</FundID><sBegin>%1</sBegin>"
                           "<sEnd>%1</sEnd><sZzfs>99</sZzfs><sZT>99</sZT></Params>")
                .arg(FToday);
        const TRun r = Host({"--db", FDesktop, "--user", "1", "call", "PXLM_list", params});
        EXPECT_EQ(r.Exit, 0) << r.Err.toStdString();
        // The raw answer is judged on its own, apart from whether XmlToRecordSet can read it.
        EXPECT_EQ(XmlProblem(r.Out), QString()) << "the answer is no well-formed XML";
        std::shared_ptr<TRecordset> rs;
        QString error;
        EXPECT_TRUE(XmlToRecordSet(r.Out, rs, &error)) << error.toStdString();
        QHash<qint64, QString> steps;
        // When the answer could not be read, rs is null and the result stays empty: the caller's
        // comparisons then fail run by run instead of crashing.
        for (int i = 0; rs && i < rs->RecordCount(); ++i)
            steps.insert(rs->ValueAt(i, rs->FieldIndex("l_id")).toLongLong(),
                         rs->ValueAt(i, rs->FieldIndex("vc_zxbz")).toString());
        return steps;
    }
    // Every text cell of today's run list exported as a workbook, read back by openpyxl.
    QStringList WorkbookTexts()
    {
        const QString out = FDir.filePath("runs.xlsx");
        const TRun r = Host({"--db", FDesktop, "--user", "1", "export", "--funds", "1", "--from",
                             FToday, "--to", FToday, "--out", out});
        EXPECT_EQ(r.Exit, 0) << r.Err.toStdString();
        const QString python = readback::SpreadsheetReader();
        // A missing reader is a failure, not a skip, so the workbook checks cannot drop out
        // unnoticed.
        if (python.isEmpty()) {
            ADD_FAILURE() << "python3 with openpyxl (Debian: python3-openpyxl) reads the workbook";
            return {};
        }
        QStringList texts;
        // Each cell is a pair of kind and value. Only those of kind "text" are kept, so a number
        // never passes for a text.
        for (const QJsonValue& row : readback::WorkbookRows(python, out))
            for (const QJsonValue& cell : row.toArray())
                if (cell.toArray()[0].toString() == QLatin1String("text"))
                    texts << cell.toArray()[1].toString();
        return texts;
    }

    QTemporaryDir FDir;
    // FCluster, FName and FAdmin stay empty on SQLite.
    QString FToday, FCluster, FName, FAdmin, FDesktop, FEngine;
};

TEST_P(TextClassesTest, EveryCodePointClassReachesTheListAndTheWorkbookWellFormed)
{
    const std::vector<TTextCase> cases = EngineCases();
    QHash<qint64, QString> expected;
    for (const TTextCase& c : cases) {
        const qint64 run = StartRun();
        const TRun step = Host({"--db", FEngine, "run", "step", QString::number(run), c.Sent});
        ASSERT_EQ(step.Exit, 0) << c.Name << ": " << step.Err.toStdString();
        expected.insert(run, c.Shown.isEmpty() ? c.Sent : c.Shown);
    }
    // The finish's step goes the same way.
    {
        const qint64 run = StartRun();
        // Two replaced characters in a row must give two U+FFFD, not one for both.
        const TRun end = Host({"--db", FEngine, "run", "finish", QString::number(run), "--state",
                               "2", "--step", Ucs4({'F', 0xFFFF, 0x02})});
        ASSERT_EQ(end.Exit, 0) << end.Err.toStdString();
        expected.insert(run, Ucs4({'F', 0xFFFD, 0xFFFD}));
    }
    if (IsPg()) {
        // An engine calling the report function itself, as from psql.
        const qint64 run = StartRun();
        // pxlm-host does not touch the text on its way in here, so a replacement made only in that
        // program's step command would not be enough.
        TPgConnection engine(FEngine);
        auto stmt = engine.Prepare("SELECT o_result, o_message FROM pxlm.run_report(?, NULL, ?)");
        stmt->BindInt(1, run);
        stmt->BindText(2, Ucs4({'p', 0x07, 0xFFFE, 'q'}));
        ASSERT_TRUE(stmt->Step());
        EXPECT_EQ(stmt->ColumnInt(0), 0) << stmt->ColumnText(1).toStdString();
        expected.insert(run, Ucs4({'p', 0xFFFD, 0xFFFD, 'q'}));
    }

    const QHash<qint64, QString> listed = ListedSteps();
    // A run missing from the list gives an empty text and so fails here as well.
    for (auto it = expected.cbegin(); it != expected.cend(); ++it)
        EXPECT_EQ(HexOf(listed.value(it.key())).toStdString(), HexOf(it.value()).toStdString())
            << "run " << it.key();
    // Workbook cells carry no run id in this check, so each text need only appear in some cell.
    const QStringList cells = WorkbookTexts();
    for (const QString& text : expected)
        EXPECT_TRUE(cells.contains(text)) << "not in the workbook: " << HexOf(text).toStdString();
}

TEST_P(TextClassesTest, TextsStoredBeforeTheChecksStillGiveWellFormedAnswersAndWorkbooks)
{
    struct TStored
    {
        QByteArray Bytes;
        const char* Shown; // a pattern of the text shown
    };
    // The byte groups EF BF BE and EF BF BF are U+FFFE and U+FFFF in UTF-8, each shown as exactly
    // one U+FFFD. The second literal is split because "\x1Fc" would be read as one longer hex
    // escape.
    std::vector<TStored> stored = {
        {"p\xEF\xBF\xBEq\xEF\xBF\xBF", "^p\\x{FFFD}q\\x{FFFD}$"},
        {"c\x01\x1F"
         "c",
         "^c\\x{FFFD}\\x{FFFD}c$"},
    };
    // PostgreSQL takes no NUL in a text and no broken sequences in a UTF-8 database, so these
    // cannot be stored there. The + in two patterns leaves open how many U+FFFD a decoder makes of
    // one broken sequence.
    if (!IsPg()) {
        // SQLite keeps any bytes it is given: a lone surrogate (CESU-8), a cut-off sequence, NUL.
        stored.push_back({"s\xED\xA0\x80t", "^s\\x{FFFD}+t$"});
        stored.push_back({"u\xE6\x88"
                          "v",
                          "^u\\x{FFFD}+v$"});
        // The length is given because the constructor would otherwise stop at the NUL and store
        // only "z".
        stored.push_back({QByteArray("z\0z", 3), "^z\\x{FFFD}z$"});
    }
    QHash<qint64, QString> patterns;
    for (const TStored& s : stored) {
        const qint64 run = StartRun();
        StoreRaw(run, s.Bytes);
        patterns.insert(run, QString::fromLatin1(s.Shown));
    }
    const QHash<qint64, QString> listed = ListedSteps();
    for (auto it = patterns.cbegin(); it != patterns.cend(); ++it)
        EXPECT_TRUE(QRegularExpression(it.value()).match(listed.value(it.key())).hasMatch())
            << "run " << it.key() << ": " << HexOf(listed.value(it.key())).toStdString();
    const QStringList cells = WorkbookTexts();
    for (const QString& pattern : patterns) {
        const QRegularExpression re(pattern);
        // The patterns are anchored at both ends, so a cell that merely contains the text does not
        // count.
        EXPECT_TRUE(std::any_of(cells.cbegin(), cells.cend(),
                                [&](const QString& t) { return re.match(t).hasMatch(); }))
            << "no workbook cell matches " << pattern.toStdString();
    }
}

TEST_P(TextClassesTest, SettingsHoldingWhatXmlCannotCarryAreRefusedNamingTheParameter)
{
    // Settings are refused where a run's step would be repaired: a changed value would be stored
    // as something the user never chose.
    const QString bad = Ucs4({'1', ',', 0xFFFE, '2'});
    const TRun set = Host({"--db", FDesktop, "--user", "1", "call", "UserDefaultSetPub",
                           "<Param module=\"ckyw_1\" key=\"DefaultFund\" value=\"" + bad + "\"/>"});
    EXPECT_EQ(set.Exit, 1);
    EXPECT_TRUE(set.Err.contains("参数 value")) << set.Err.toStdString();
    EXPECT_TRUE(set.Err.contains("U+FFFE")) << set.Err.toStdString();
    // The other way to pass parameters, as elements instead of attributes, and a control character
    // in the key instead of a noncharacter in the value.
    const TRun key = Host({"--db", FDesktop, "--user", "1", "call", "UserDefaultSetPub",
                           "<Params><module>ckyw_1</module><key>" + Ucs4({'k', 0x01}) +
                               "</key><value>1</value></Params>"});
    EXPECT_EQ(key.Exit, 1);
    EXPECT_TRUE(key.Err.contains("参数 key")) << key.Err.toStdString();
    if (IsPg()) {
        // A desktop writing through the owner's function itself is refused the same.
        TPgConnection desktop(FDesktop);
        auto stmt = desktop.Prepare("SELECT pxlm.user_default_write('ckyw_1', 'k', 1, ?, 't')");
        stmt->BindText(1, bad);
        // The statement is prepared without complaint; the refusal comes when it is executed.
        EXPECT_THROW(stmt->Step(), TDbError);
    }
    // Reading still works after the refusals, and the answer holds no trace of the refused
    // character.
    const TRun get = Host({"--db", FDesktop, "--user", "1", "call", "UserDefaultGet",
                           "<Param module=\"ckyw_1\" key=\"DefaultFund\"/>"});
    EXPECT_EQ(get.Exit, 0) << get.Err.toStdString();
    EXPECT_FALSE(QString::fromUtf8(get.Out).contains(QChar(0xFFFE)));
}

// The parameter becomes part of the test's name, where GoogleTest takes only letters, digits and
// underscores. IsPg compares with the same spelling, so both places must change together.
INSTANTIATE_TEST_SUITE_P(Products, TextClassesTest, ::testing::Values("SQLite", "PostgreSQL"),
                         [](const auto& info) { return std::string(info.param); });

} // namespace
