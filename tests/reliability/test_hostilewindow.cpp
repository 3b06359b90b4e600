// Hostile answers reaching the monitor window through the module's real export: each is refused
// with the run list's error box and the rows on screen stay; a long caption is simply shown.
#include "dataset.h"
#include "dbgrideh.h"
#include "modulefixture.h"
#include "qmcombobook.h"
#include "qmdatetimepicker.h"
#include "qmmsgbox.h"

#include <QAction>
#include <QStackedWidget>
#include <cstring>
#include <sys/mman.h>

namespace {

// Leaves Data and Rows open, so whatever is appended has to close both, as Answer() and the nested
// case do.
const QByteArray kFields =
    "<Data><Fields><F n=\"l_id\" t=\"int\"/><F n=\"l_ztbh\" t=\"int\"/><F n=\"vc_name\" "
    "t=\"string\"/><F n=\"l_zzfs\" t=\"int\"/><F n=\"d_ywrq\" t=\"date\"/><F n=\"l_zt\" "
    "t=\"int\"/></Fields><Rows>";

// Pastes id and name in unescaped, which lets a case put an entity reference, broken UTF-8 or a
// NUL byte inside an attribute.
QByteArray Row(const QByteArray& id, const QByteArray& name)
{
    return "<R l_id=\"" + id + "\" l_ztbh=\"1\" vc_name=\"" + name +
           "\" l_zzfs=\"1\" d_ywrq=\"2026-06-30\" l_zt=\"1\"/>";
}

QByteArray Answer(const QByteArray& rows)
{
    return kFields + rows + "</Rows></Data>";
}

class HostileWindowTest : public ModuleTest
{
protected:
    void SetUp() override
    {
        ModuleTest::SetUp();
        // A fatal assertion in the base SetUp only returns from that function, so without this
        // check the window would be opened on a half-built fixture.
        if (HasFatalFailure())
            return;
        // FHostile is read at each call, so a test switches answers without registering again.
        // Returning 0 reports success, which leaves the refusal to the code that reads the answer.
        RegisterServiceProvider([this](const QString& service, const QString& params,
                                       QByteArray& result, QString& message) {
            if (service == QLatin1String("PXLM_list") && FHostile) {
                result = *FHostile;
                return 0;
            }
            return FServer->Call(service, params, result, message);
        });
        FWindow = OpenWindow();
        FWindow->resize(999, 549);
        FWindow->show();
        auto* begin = Child<TqmfDateTimePicker>(FWindow.get(), "dtpBegin");
        auto* end = Child<TqmfDateTimePicker>(FWindow.get(), "dtpEnd");
        begin->SetDate(QDate::currentDate().addDays(-130));
        end->SetDate(QDate::currentDate());
        Child<TqmComboBook>(FWindow.get(), "cb_ztbh")->SetSelectText(QStringLiteral("1"));
    }
    void TearDown() override
    {
        // The window goes before the base teardown, while FServer can still answer a call it makes
        // through the provider.
        FWindow.reset();
        ModuleTest::TearDown();
    }

    // Null without a pnlClient stack or a current page. Runs() and Refresh() dereference the
    // result, so a page must be open before they are used.
    QWidget* Frame() const
    {
        auto* stack = FWindow->findChild<QStackedWidget*>(QStringLiteral("pnlClient"));
        return stack ? stack->currentWidget() : nullptr;
    }
    TDataSet* Runs() const
    {
        return Frame()->findChild<TDBGridEh*>(QStringLiteral("DBGridEh1"))->DataSet();
    }
    void Refresh() { Frame()->findChild<QAction*>(QStringLiteral("acRefresh"))->trigger(); }

    std::unique_ptr<QWidget> FWindow;
    // Not owned: the array must outlive every refresh made while this is set. Null sends PXLM_list
    // to the real server.
    const QByteArray* FHostile = nullptr;
};

} // namespace

TEST_F(HostileWindowTest, HostileAnswersAreRefusedWithTheErrorBoxAndTheRowsStay)
{
    ASSERT_TRUE(Frame() && Runs() && Runs()->Active());
    const int rows = Runs()->RecordCount();
    ASSERT_GT(rows, 0);

    // A gigabyte answer that costs one page: the rest is never touched.
    const size_t giga = size_t(1) << 30;
    void* map = mmap(nullptr, giga, PROT_READ | PROT_WRITE,
                     MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    ASSERT_NE(map, MAP_FAILED);
    std::memcpy(map, kFields.constData(), size_t(kFields.size()));
    // Every tag is closed, about 700,000 bytes in all, so the answer is well formed and only its
    // content can be the reason for refusal.
    QByteArray nested = kFields + "<R l_id=\"1\">";
    for (int i = 0; i < 100000; ++i)
        nested += "<a>";
    for (int i = 0; i < 100000; ++i)
        nested += "</a>";
    nested += "</R></Rows></Data>";
    struct Case
    {
        const char* what;
        QByteArray answer;
        const char* message;
    };
    // fromRawData wraps the mapping without copying it, and assigning it to the result shares the
    // same pointer, so the mapping must last through the loop. The id case is 2^64, one more than
    // an unsigned 64-bit integer holds.
    const Case cases[] = {
        {"1 GB", QByteArray::fromRawData(static_cast<const char*>(map), qsizetype(giga)),
         "too large"},
        {"100,000 levels", nested, "unexpected content"},
        {"doctype with entities",
         "<!DOCTYPE Data [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;\">]>" +
             Answer(Row("1", "&b;")),
         "document type declaration"},
        {"invalid UTF-8", Answer(Row("1", "\xC3\x28\xFF")), "UTF-8"},
        {"NUL byte", Answer(Row("1", QByteArray("a\0b", 3))), "NUL byte"},
        {"id beyond 64 bits", Answer(Row("18446744073709551616", "x")), "no int value"},
    };
    for (const Case& c : cases) {
        FHostile = &c.answer;
        // A new recorder for each case, so the count covers this refresh alone.
        TMsgBoxRecorder boxes;
        Refresh();
        // Fatal, because the next checks read the first recorded call.
        ASSERT_EQ(boxes.Count(), 1) << c.what;
        EXPECT_EQ(boxes.Calls()[0].caption, QStringLiteral("获取数据错误")) << c.what;
        EXPECT_TRUE(boxes.Calls()[0].text.contains(QString::fromLatin1(c.message)))
            << c.what << ": " << boxes.Calls()[0].text.toStdString();
        EXPECT_EQ(Runs()->RecordCount(), rows) << c.what;
    }
    FHostile = nullptr;
    munmap(map, giga);

    TMsgBoxRecorder boxes;
    // After all the refusals an ordinary answer must still load, with no box left over.
    Refresh();
    EXPECT_EQ(boxes.Count(), 0);
    EXPECT_EQ(Runs()->RecordCount(), rows);
}

TEST_F(HostileWindowTest, ACaptionOfTenThousandCharactersIsShown)
{
    // Three bytes per character in UTF-8, so the caption takes 30,000 bytes.
    const QByteArray caption = QString(10000, QChar(u'账')).toUtf8();
    const QByteArray answer = Answer(Row("1", caption) + Row("2", "short"));
    FHostile = &answer;
    TMsgBoxRecorder boxes;
    Refresh();
    EXPECT_EQ(boxes.Count(), 0);
    ASSERT_EQ(Runs()->RecordCount(), 2);
    // Grabbing renders the window, so the long caption is really painted.
    EXPECT_FALSE(FWindow->grab().isNull());
    // The answer is local to the test, while the window lives on until TearDown.
    FHostile = nullptr;
}
