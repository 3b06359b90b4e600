// What the run list's cells show: the state's colours as the grid paints them (failed bold red,
// running blue, the rest as any cell), and a state or method outside the key lists as its bare
// value.
#include "dbgrideh.h"
#include "monitorserverfixture.h"

#include <QApplication>
#include <map>

namespace {

class TRunCellsTest : public TMonitorServerTest
{
protected:
    void SetUp() override
    {
        TMonitorServerTest::SetUp();
        if (HasFatalFailure())
            return;
        // A running run of account set 4, and one with a state and a method no list knows.
        Exec("INSERT INTO runs (l_id, l_ztbh, l_zzfs, d_ywrq, d_kszxrq, d_jszxrq, l_zt, vc_zxbz, "
             "vc_zzr, l_maker) VALUES "
             "(403, 4, 1, '2026-06-02', '2026-06-02 09:00:00', NULL, 0, '生成凭证', 'Tester', 1), "
             "(404, 4, 9, '2026-06-02', '2026-06-02 09:00:00', NULL, 7, '生成凭证', 'Tester', 1)");
        OpenMonitor();
        Combo()->SetSelectText(QStringLiteral("4,5"));
    }
    TDBGridEh* Grid() const
    {
        return FForm->CurrentFrame()->findChild<TDBGridEh*>(QStringLiteral("DBGridEh1"));
    }
    TColumnEh* Column(const char* field) const
    {
        return FForm->CurrentFrame()->FindColumn(QString::fromLatin1(field), false);
    }
};

TEST_F(TRunCellsTest, StateCellsArePaintedFailedBoldRedAndRunningBlue)
{
    TDBGridEh* grid = Grid();
    TDataSet* ds = grid->DataSet();
    ASSERT_GE(ds->RecordCount(), 5);
    struct TSeen
    {
        QFont font;
        QColor color;
    };
    std::map<QString, std::vector<TSeen>> seen; // by the state's caption
    const auto painted = grid->OnGetCellParams;
    grid->OnGetCellParams = [&](TDBGridEh* sender, TColumnEh* column, QFont& font,
                                QColor& fontColor, QColor& background, TGridDrawState state) {
        painted(sender, column, font, fontColor, background, state);
        // The current row has the highlight's colours instead.
        if (column->FieldName() == QLatin1String("l_zt") && sender->DrawRecNo() != ds->RecNo())
            seen[column->DisplayTextAt(sender->DrawRow())].push_back({font, fontColor});
    };
    grid->grab(); // paints every cell on screen through the grid's own painting
    grid->OnGetCellParams = painted;

    const QColor text = grid->palette().color(QPalette::Text);
    struct TExpected
    {
        QString caption;
        QColor color;
        bool bold;
    };
    for (const TExpected& e :
         {TExpected{QStringLiteral("执行失败"), QColor(0xB0, 0x1E, 0x1E), true},
          TExpected{QStringLiteral("正在执行"), QColor(0x1F, 0x4E, 0x9A), false},
          TExpected{QStringLiteral("执行成功"), text, false}}) {
        SCOPED_TRACE(e.caption.toStdString());
        ASSERT_FALSE(seen[e.caption].empty()) << "no such cell painted";
        for (const TSeen& s : seen[e.caption]) {
            EXPECT_EQ(s.color, e.color);
            EXPECT_EQ(s.font.bold(), e.bold);
        }
    }
}

TEST_F(TRunCellsTest, UnknownStateAndMethodShowTheBareValue)
{
    TDataSet* ds = Grid()->DataSet();
    ASSERT_TRUE(ds->Locate({QStringLiteral("l_id")}, {QVariant(404)}, loCaseInsensitive));
    const int row = ds->RowOfRecNo(ds->RecNo());
    EXPECT_EQ(Column("l_zt")->DisplayTextAt(row), QStringLiteral("7"));
    EXPECT_EQ(Column("l_zzfs")->DisplayTextAt(row), QStringLiteral("9"));
    ASSERT_TRUE(ds->Locate({QStringLiteral("l_id")}, {QVariant(403)}, loCaseInsensitive));
    EXPECT_EQ(Column("l_zt")->DisplayTextAt(ds->RowOfRecNo(ds->RecNo())),
              QStringLiteral("正在执行"));
}

} // namespace
