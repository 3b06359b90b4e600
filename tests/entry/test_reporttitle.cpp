// What the window's export and print say they hold: under the title, the filters as the filter
// bar shows them (the account sets, bounded when many; the dates; the method and the state), the
// user and the time, read back from the workbook and from the printed pages.
#include "modulefixture.h"
#include "qmcombobook.h"
#include "qmcomboboxvalue.h"
#include "qmdatetimepicker.h"
#include "qmmsgbox.h"
#include "qmrepaction.h"
#include "readback.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QToolButton>
#include <QTreeWidget>

namespace {

class ReportTitleTest : public ModuleTest
{
protected:
    // Twelve account sets, the second with a name of rare ideographs (two UTF-16 units and four
    // UTF-8 bytes each) longer than a name in the title may be; the filters set to a month of
    // failed runs by the tool.
    void SetUp() override
    {
        ModuleTest::SetUp();
        if (HasFatalFailure())
            return;
        auto rename = FServer->Db().Prepare("UPDATE account_sets SET vc_name = ? WHERE l_id = 2");
        const QByteArray name = kRare.repeated(30).toUtf8();
        rename->BindText(1, std::string_view(name.constData(), size_t(name.size())));
        rename->Exec();
        FWindow = OpenWindow();
        FWindow->resize(999, 549);
        FWindow->show();
        Child<TqmfDateTimePicker>(FWindow.get(), "dtpBegin")->SetDate(kBegin);
        Child<TqmfDateTimePicker>(FWindow.get(), "dtpEnd")->SetDate(kEnd);
        Child<TqmComboBoxValue>(FWindow.get(), "cbbzzfs")->SetValue(QStringLiteral("2"));
        Child<TqmComboBoxValue>(FWindow.get(), "cbbzt")->SetValue(QStringLiteral("2"));
        auto* combo = Child<TqmComboBook>(FWindow.get(), "cb_ztbh");
        combo->SetSelectText(QStringLiteral("1,2,3,4,5,6,7,8,9,10,11,12"));
        FNames = combo->SelectedNames();
        ASSERT_EQ(FNames.size(), 12);
        ASSERT_EQ(FNames[1], kRare.repeated(30));
    }
    void TearDown() override
    {
        FWindow.reset();
        ModuleTest::TearDown();
    }

    // The lines a reader expects under the title: the first ten names (a long one cut to 24
    // characters with its ellipsis, between whole characters), the count, the bar's captions.
    QString SetsLine() const
    {
        QStringList first = FNames.mid(0, 10);
        first[1] = kRare.repeated(11) + QStringLiteral("…"); // 22 units and the ellipsis
        return QStringLiteral("账套（共 12 个）：%1 等").arg(first.join(QStringLiteral("、")));
    }
    QString RangeLine() const
    {
        return QStringLiteral("业务日期：%1 ～ %2　做账方式：工具做账　状态：执行失败")
            .arg(kBegin.toString(Qt::ISODate), kEnd.toString(Qt::ISODate));
    }
    // "<verb>人：<user>　<verb>时间：<time>" with a time between `before` and `after`.
    void ExpectStamp(const QString& text, const QString& verb, const QDateTime& before,
                     const QDateTime& after) const
    {
        const QRegularExpression form(
            QStringLiteral("%1人：%2[\\s　]*%1时间：(\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d)")
                .arg(verb, QRegularExpression::escape(FServer->UserName())));
        const auto m = form.match(text);
        ASSERT_TRUE(m.hasMatch()) << text.left(600).toStdString();
        const QDateTime at =
            QDateTime::fromString(m.captured(1), QStringLiteral("yyyy-MM-dd HH:mm:ss"));
        EXPECT_TRUE(at >= before && at <= after) << m.captured(1).toStdString();
    }

    static inline const QString kRare = QString::fromUtf8("\xf0\xa0\x80\x80"); // 𠀀
    static inline const QDate kBegin = QDate::currentDate().addDays(-130);
    static inline const QDate kEnd = QDate::currentDate();
    std::unique_ptr<QWidget> FWindow;
    QStringList FNames;
};

TEST_F(ReportTitleTest, WorkbookSaysUnderItsTitleWhichFiltersWhoAndWhen)
{
    ASSERT_FALSE(FServer->UserName().isEmpty());
    const QString path = FDir.filePath(QStringLiteral("failed.xlsx"));
    const TRepDialogHooks before = TRepExportAction::SetDialogHooks(readback::ExportInto(path));
    TMsgBoxRecorder boxes;
    const QDateTime start = QDateTime::currentDateTime().addSecs(-1);
    Child<QToolButton>(FWindow.get(), "btnExcel")->click();
    const QDateTime end = QDateTime::currentDateTime().addSecs(1);
    TRepExportAction::SetDialogHooks(before);
    EXPECT_EQ(boxes.Count(), 0);
    auto* source = qobject_cast<IRepSource*>(
        Child<TRepExportAction>(FWindow.get(), "actExportExcel")->Source());
    ASSERT_NE(source, nullptr);

    const QString python = readback::SpreadsheetReader();
    if (python.isEmpty())
        GTEST_SKIP() << "python3 with openpyxl (Debian: python3-openpyxl) reads the workbook back";
    const QJsonArray rows = readback::WorkbookRows(python, path);
    auto text = [&](int r, int c) { return rows[r].toArray()[c].toArray()[1].toString(); };
    ASSERT_EQ(rows.size(), 5 + source->RepRowCount()) << "the title block, the column titles, "
                                                         "every run";
    EXPECT_EQ(text(0, 0), QStringLiteral("凭证巡检"));
    EXPECT_EQ(text(1, 0), SetsLine());
    EXPECT_FALSE(text(1, 0).contains(QChar(QChar::ReplacementCharacter)));
    EXPECT_EQ(text(2, 0), RangeLine());
    ExpectStamp(text(3, 0), QStringLiteral("导出"), start, end);
    EXPECT_EQ(text(4, 0), QStringLiteral("账套编号"));
    for (int r = 0; r < source->RepRowCount(); ++r)
        EXPECT_EQ(text(5 + r, 7), QStringLiteral("执行失败")) << r;
}

TEST_F(ReportTitleTest, PrintedPagesEachSayWhichFiltersWhoAndWhenAsSearchableText)
{
    const QString path = FDir.filePath(QStringLiteral("failed.pdf"));
    int pages = 0;
    const TRepDialogHooks hooks = readback::PreviewToPdf(path, &pages);
    const TRepDialogHooks before = TRepExportAction::SetDialogHooks(hooks);
    const QDateTime start = QDateTime::currentDateTime().addSecs(-1);
    Child<QToolButton>(FWindow.get(), "btnPrint")->click();
    const QDateTime end = QDateTime::currentDateTime().addSecs(1);
    TRepExportAction::SetDialogHooks(before);
    ASSERT_GE(pages, 1);

    const QString text = readback::PdfText(path);
    if (text.isEmpty())
        GTEST_SKIP() << "pdftotext (poppler-utils) reads the PDF back";
    const QStringList printed = text.split(u'\f', Qt::SkipEmptyParts);
    ASSERT_EQ(printed.size(), pages);
    for (int i = 0; i < printed.size(); ++i) {
        SCOPED_TRACE(i + 1);
        const QString& page = printed[i];
        // The names' line is as wide as the page and no wider: the count and the first name
        // lead it.
        EXPECT_TRUE(page.contains(QStringLiteral("账套（共 12 个）：%1、").arg(FNames[0])))
            << page.left(600).toStdString();
        // pdftotext lays the wide blanks between the filters out as its own blanks.
        QStringList parts = RangeLine().split(QStringLiteral("　"));
        for (QString& part : parts)
            part = QRegularExpression::escape(part);
        EXPECT_TRUE(page.contains(QRegularExpression(parts.join(QStringLiteral("\\s+")))))
            << page.left(600).toStdString();
        ExpectStamp(page, QStringLiteral("打印"), start, end);
    }
}

TEST_F(ReportTitleTest, OverviewNamesTheDaysItHoldsAndNoStateWhichOnlyColoursItsCells)
{
    // Three years: the matrix holds the last two (731 days).
    const QDate begin = kEnd.addDays(-999);
    Child<TqmfDateTimePicker>(FWindow.get(), "dtpBegin")->SetDate(begin);
    auto* tree = Child<QTreeWidget>(FWindow.get(), "tvYwlb");
    const QList<QTreeWidgetItem*> leaves =
        tree->findItems(QStringLiteral("运行概览"), Qt::MatchExactly | Qt::MatchRecursive);
    ASSERT_EQ(leaves.size(), 1);
    tree->setCurrentItem(leaves.first());
    const QString path = FDir.filePath(QStringLiteral("overview.xlsx"));
    const TRepDialogHooks before = TRepExportAction::SetDialogHooks(readback::ExportInto(path));
    TMsgBoxRecorder boxes;
    Child<QToolButton>(FWindow.get(), "btnExcel")->click();
    TRepExportAction::SetDialogHooks(before);
    EXPECT_EQ(boxes.Count(), 0);

    const QString python = readback::SpreadsheetReader();
    if (python.isEmpty())
        GTEST_SKIP() << "python3 with openpyxl (Debian: python3-openpyxl) reads the workbook back";
    const QJsonArray rows = readback::WorkbookRows(python, path);
    ASSERT_GT(rows.size(), 4);
    auto text = [&](int r) { return rows[r].toArray()[0].toArray()[1].toString(); };
    EXPECT_EQ(text(0), QStringLiteral("运行概览"));
    EXPECT_EQ(text(1), SetsLine());
    EXPECT_EQ(text(2),
              QStringLiteral("业务日期：%1 ～ %2（所选 %3 起共 1000 天，只列出最后 731 天）"
                             "　做账方式：工具做账")
                  .arg(kEnd.addDays(-730).toString(Qt::ISODate), kEnd.toString(Qt::ISODate),
                       begin.toString(Qt::ISODate)));
    EXPECT_TRUE(text(3).startsWith(QStringLiteral("导出人："))) << text(3).toStdString();
    EXPECT_EQ(rows[4].toArray()[1].toArray()[1].toString(), QStringLiteral("账套名称"));
}

} // namespace
