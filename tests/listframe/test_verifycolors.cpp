// Row colours read back from the rendered grid: highlighted, even and odd rows, and the red text
// of pending changes in verify mode, in single and multi-select mode.
#include "listframecolors.h"
#include "verifyfixture.h"

#include <QImage>
#include <gtest/gtest.h>

namespace {

// A shown list in verify mode over rows 1..6; row 4 has a pending change (state 2), row 6 is
// added (state 1), the others have none.
class RowColoursTest : public ::testing::Test
{
protected:
    void Show(bool multiSelect, bool withState = true)
    {
        o.frame.SetLookField("L_ID");
        for (const char* field : {"L_ID", "VC_NAME"})
            o.frame.FindColumn(field, true);
        std::vector<TChangeRow> rows;
        for (qint64 id = 1; id <= 6; ++id)
            rows.push_back({id, id == 4 ? 2 : id == 6 ? 1 : 0, "1", "WWWW"});
        o.next = MakeChangeRecordset(rows, withState);
        o.frame.RefreshList();
        o.frame.SetMultiSelect(multiSelect);
        o.frame.SetVerifyEnabled(true);
        o.frame.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&o.frame));
    }
    QImage Grab() { return o.Grid()->grab().toImage(); }
    QRect Cell(int recNo)
    {
        const int col = o.Grid()->IndexOfColumn(o.frame.FindColumn("VC_NAME", false));
        return o.Grid()->CellRect(recNo, col);
    }
    // The background, at the right end of the cell where the short text does not reach.
    QColor Background(const QImage& image, int recNo)
    {
        const QRect r = Cell(recNo);
        return image.pixelColor(r.right() - 3, r.top() + 3);
    }
    // Whether the cell's text has red pixels, and whether it has dark (black) ones.
    std::pair<bool, bool> TextInk(const QImage& image, int recNo)
    {
        const QRect r = Cell(recNo).adjusted(2, 2, -2, -2);
        bool red = false, dark = false;
        for (int y = r.top(); y <= r.bottom(); ++y)
            for (int x = r.left(); x <= r.right(); ++x) {
                const QColor c = image.pixelColor(x, y);
                red = red || (c.red() > 180 && c.green() < 90 && c.blue() < 90);
                dark = dark || (c.red() < 90 && c.green() < 90 && c.blue() < 90);
            }
        return {red, dark};
    }

    TUserDictionaryServer server;
    TFrameOwner o;
};

TEST_F(RowColoursTest, SingleModeHighlightsTheCurrentRowAndStripesTheOthers)
{
    Show(false);
    o.frame.DataSet()->SetRecNo(3);
    const QImage image = Grab();
    EXPECT_EQ(Background(image, 3), ListFrameColors::HighlightBackground);
    EXPECT_EQ(Background(image, 3), QColor("#DFE8F6"));
    EXPECT_EQ(Background(image, 2), QColor("#F5FFF0"));
    EXPECT_EQ(Background(image, 4), QColor("#F5FFF0"));
    EXPECT_EQ(Background(image, 1), QColor("#FFFFFF"));
    EXPECT_EQ(Background(image, 5), QColor("#FFFFFF"));
}

TEST_F(RowColoursTest, PendingChangesShowInRedOthersInBlack)
{
    Show(false);
    const QImage image = Grab();
    if (qEnvironmentVariableIsSet("PXLM_SAVE_GRABS"))
        image.save(QStringLiteral("verify-colours.png"));
    struct
    {
        int recNo;
        bool red;
    } const cases[] = {{1, false}, {3, false}, {4, true}, {5, false}, {6, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.recNo);
        const auto [red, dark] = TextInk(image, c.recNo);
        EXPECT_EQ(red, c.red);
        EXPECT_EQ(dark, !c.red);
    }
    // The state column shows the caption of the pending change.
    const TColumnEh* state = o.frame.FindColumn("L_XGBZ", false);
    EXPECT_EQ(state->DisplayTextAt(o.frame.DataSet()->RowOfRecNo(4)), "修改");
}

TEST_F(RowColoursTest, MultiSelectHighlightsTheSelectionNotTheCursor)
{
    Show(true);
    // Turning multi-select on selected the current row 1; select 4 instead, and 5.
    o.Click(1, 0);
    o.Click(4, 0);
    o.Click(5, 0);
    o.frame.DataSet()->SetRecNo(2);
    ASSERT_EQ(o.Selected(), Ids({4, 5}));
    const QImage image = Grab();
    EXPECT_EQ(Background(image, 4), QColor("#DFE8F6"));
    EXPECT_EQ(Background(image, 5), QColor("#DFE8F6"));
    EXPECT_EQ(Background(image, 2), QColor("#F5FFF0")); // the cursor's row is not highlighted
    EXPECT_EQ(Background(image, 1), QColor("#FFFFFF"));
    EXPECT_TRUE(TextInk(image, 4).first); // selected and pending: still red text

    // An empty selection highlights nothing.
    o.Click(4, 0);
    o.Click(5, 0);
    ASSERT_TRUE(o.Selected().isEmpty());
    const QImage none = Grab();
    EXPECT_EQ(Background(none, 5), QColor("#FFFFFF"));
    EXPECT_EQ(Background(none, 4), QColor("#F5FFF0"));
}

TEST_F(RowColoursTest, WithoutTheStateFieldNothingIsRedAndTheColumnsStayEmpty)
{
    Show(false, /*withState=*/false);
    ASSERT_TRUE(o.frame.VerifyEnabled());
    const QImage image = Grab();
    for (int recNo = 1; recNo <= 6; ++recNo) {
        SCOPED_TRACE(recNo);
        EXPECT_FALSE(TextInk(image, recNo).first);
    }
    const TDataSet* ds = o.frame.DataSet();
    for (const char* field : {"L_XGBZ", "VC_MAKER", "VC_FHR"}) {
        const TColumnEh* column = o.frame.FindColumn(field, false);
        ASSERT_NE(column, nullptr) << field;
        EXPECT_EQ(column->DisplayTextAt(ds->RowOfRecNo(4)), "") << field;
    }
}

TEST_F(RowColoursTest, OutsideVerifyModePendingRowsStayBlack)
{
    Show(false);
    o.frame.SetVerifyEnabled(false);
    const QImage image = Grab();
    EXPECT_FALSE(TextInk(image, 4).first);
    EXPECT_TRUE(TextInk(image, 4).second);
    EXPECT_EQ(Background(image, 4), QColor("#F5FFF0"));
}

} // namespace
