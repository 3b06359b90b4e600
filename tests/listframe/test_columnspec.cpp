// Column specification strings, key/caption lists, LookField texts and the check-box geometry
// of the frame's cell painting.
#include "baselistframe.h"
#include "columnspec.h"
#include "listframecellpaint.h"

#include <gtest/gtest.h>

namespace {

// A row gives the spec text and ppi, then the complete state expected of the column afterwards.
// Fields the spec does not mention must still hold their starting values, so a row also proves
// what an item leaves alone.
struct SpecCase
{
    const char* spec;
    // Widths in a spec are meant for 96 ppi and are scaled by ppi / 96. At 120 ppi, 80 becomes
    // 100, and 81 becomes 101.25, stored as 101.
    int ppi;
    int width;
    // The caption is expected with its ASCII letters in upper case. An unquoted blank ends the
    // item, so "Title=Run date" yields "RUN", and "date" becomes an item of its own without an
    // effect.
    const char* title;
    TAlignment alignment;
    bool wordWrap;
    bool checkboxes;
    bool autoWidth;
    // The position after the spec is applied. With three columns 0 and 2 are real moves, while 5,
    // -1 and "x" leave the column at 1.
    int index;
};

// Every case starts from a column at index 1 of 3: width 64, title "T0", right-aligned, all flags
// off.
const SpecCase kSpecCases[] = {
    {"Width=80,Title=做账方式", 96, 80, "做账方式", taRightJustify, false, false, false, 1},
    {"Title=Run date;Width=60", 96, 60, "RUN", taRightJustify, false, false, false, 1},
    {"Width=80", 120, 100, "T0", taRightJustify, false, false, false, 1},
    {"Width=81", 120, 101, "T0", taRightJustify, false, false, false, 1}, // fraction dropped
    // Past the int range once scaled: as wide as a column can be, not wrapped round to nothing.
    {"Width=2147483647", 120, 1 << 16, "T0", taRightJustify, false, false, false, 1},
    {"Width=-2147483648", 120, 0, "T0", taRightJustify, false, false, false, 1},
    {"Width=abc", 120, 80, "T0", taRightJustify, false, false, false, 1}, // current width scaled
    {"Width=;Title=x", 96, 64, "X", taRightJustify, false, false, false, 1},
    {"Width=90;Width=40", 96, 40, "T0", taRightJustify, false, false, false, 1},
    {"width=80;title=账套编号;align=left", 96, 80, "账套编号", taLeftJustify, false, false, false,
     1},
    {"align=centerleft", 96, 64, "T0", taLeftJustify, false, false, false, 1},
    {"align=centre", 96, 64, "T0", taRightJustify, false, false, false, 1},
    {"ALIGNMENT=Center", 96, 64, "T0", taCenter, false, false, false, 1},
    {"Index=5", 96, 64, "T0", taRightJustify, false, false, false, 1},
    {"Index=-1", 96, 64, "T0", taRightJustify, false, false, false, 1},
    {"Index=x", 96, 64, "T0", taRightJustify, false, false, false, 1},
    {"Index=2", 96, 64, "T0", taRightJustify, false, false, false, 2},
    {"Index=0", 96, 64, "T0", taRightJustify, false, false, false, 0},
    {"Checkbox=yes", 96, 64, "T0", taRightJustify, false, false, false, 1},
    {"Checkbox=1", 96, 64, "T0", taRightJustify, false, true, false, 1},
    {"CheckBoxs=TRUE", 96, 64, "T0", taRightJustify, false, true, false, 1},
    {"Wordwrap=true;AutoWidth=2.5", 96, 64, "T0", taRightJustify, true, false, true, 1},
    {"=5;Width=70", 96, 70, "T0", taRightJustify, false, false, false, 1},
    {"Foo=1;Width=33", 96, 33, "T0", taRightJustify, false, false, false, 1},
    {"Title= abc", 96, 64, "T0", taRightJustify, false, false, false, 1}, // "ABC" has no "="
    {"\"Title=a b\";Width=50", 96, 50, "A B", taRightJustify, false, false, false, 1},
    {"\"Title=say \"\"hi\"\"\"", 96, 64, "SAY \"HI\"", taRightJustify, false, false, false, 1},
    {"Title=\"a b\"", 96, 64, "\"A", taRightJustify, false, false, false, 1}, // quotes mid-item
    {"Width=30;Title=选择;Checkbox=true;Index=0", 96, 30, "选择", taRightJustify, false, true,
     false, 0},
    {"  Width = 70", 96, 64, "T0", taRightJustify, false, false, false, 1}, // "WIDTH" then "="
    {"", 96, 64, "T0", taRightJustify, false, false, false, 1},
};

class ColumnSpecTest : public ::testing::TestWithParam<SpecCase>
{
};

TEST_P(ColumnSpecTest, AppliesItemByItem)
{
    const SpecCase& c = GetParam();
    TDBGridEh grid;
    // Three columns give the tested one a neighbour on each side, so it can be moved both ways.
    for (int i = 0; i < 3; ++i)
        grid.AddColumn()->SetFieldName(QStringLiteral("F%1").arg(i));
    TColumnEh* column = grid.Column(1);
    column->Title()->SetCaption("T0");
    // Right alignment differs from what the left and center cases expect, so these pass only if
    // the item really takes effect.
    column->SetAlignment(taRightJustify);

    ApplyColumnSpec(column, QString::fromUtf8(c.spec), c.ppi);

    // When the width text is no number, the current width is scaled instead: "Width=abc" at 120
    // ppi turns 64 into 64 * 120 / 96 = 80. At 96 ppi the same rule leaves 64, as in the
    // "Width=;Title=x" row.
    EXPECT_EQ(column->Width(), c.width);
    EXPECT_EQ(column->Title()->Caption(), QString::fromUtf8(c.title));
    EXPECT_EQ(column->Alignment(), c.alignment);
    EXPECT_EQ(column->WordWrap(), c.wordWrap);
    EXPECT_EQ(column->Checkboxes(), c.checkboxes);
    EXPECT_EQ(column->AutoFitColWidth(), c.autoWidth);
    // The index is read through the pointer taken before the spec ran, so a move has to keep the
    // same column object rather than replace it.
    EXPECT_EQ(column->Index(), c.index);
    EXPECT_EQ(column->Title()->Alignment(), taLeftJustify); // the title's own stays
}

// No name generator is given, so cases are numbered by their place in the table. A row inserted in
// the middle renumbers those after it; adding at the end keeps existing case names stable.
INSTANTIATE_TEST_SUITE_P(Grammar, ColumnSpecTest, ::testing::ValuesIn(kSpecCases));

TEST(ColumnSpec, DelimitedTextSplitRules)
{
    ApplyColumnSpec(nullptr, "Width=10", 96); // no column: nothing to do
    const QChar sep(';');
    EXPECT_EQ(DelimitedTextSplit("a;b", sep), QStringList({"a", "b"}));
    // Blanks separate items just as the separator does, and leading blanks produce no empty item.
    EXPECT_EQ(DelimitedTextSplit("  a b;c", sep), QStringList({"a", "b", "c"}));
    // A separator at either end does produce an empty item, unlike blanks there.
    EXPECT_EQ(DelimitedTextSplit("a;", sep), QStringList({"a", ""}));
    EXPECT_EQ(DelimitedTextSplit(";a", sep), QStringList({"", "a"}));
    // Quotes protect a separator inside them and are themselves removed.
    EXPECT_EQ(DelimitedTextSplit("\"x;y\";z", sep), QStringList({"x;y", "z"}));
    // A quote that is not closed runs to the end of the text instead of being rejected.
    EXPECT_EQ(DelimitedTextSplit("\"open", sep), QStringList({"open"}));
    EXPECT_EQ(DelimitedTextSplit("a\tb", sep), QStringList({"a", "b"}));
    // Text of blanks alone gives an empty list, not a list holding one empty string.
    EXPECT_TRUE(DelimitedTextSplit("   ", sep).isEmpty());
}

TEST(ColumnSpec, AsciiUpperLeavesOtherCharacters)
{
    // A full Unicode conversion would turn "é" into "É" and fail here; just a to z may change.
    EXPECT_EQ(AsciiUpper("abc账套é"), QString("ABC账套é"));
}

TEST(ColumnSpec, FindColumnIgnoresAsciiCaseAndCreatesOnRequest)
{
    TDBGridEh grid;
    grid.AddColumn()->SetFieldName("VC_NAME");
    grid.AddColumn()->SetFieldName("L_ID");
    EXPECT_EQ(FindColumn(&grid, "l_id", false), grid.Column(1));
    EXPECT_EQ(FindColumn(&grid, "l_zt", false), nullptr);
    // A column made on request goes to the end, keeps the spelling it was asked for and gets a
    // centred title.
    TColumnEh* made = FindColumn(&grid, "l_zt", true);
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->Index(), 2);
    EXPECT_EQ(made->FieldName(), "l_zt");
    EXPECT_EQ(made->Title()->Alignment(), taCenter);
    // Asking again in another case, still with creation allowed, must return the existing column;
    // otherwise a second column for the same field would appear.
    EXPECT_EQ(FindColumn(&grid, "L_ZT", true), made);
}

TEST(ColumnSpec, KeyAndCaptionListsFromCommaText)
{
    TDBGridEh grid;
    TColumnEh* column = grid.AddColumn();
    // Both texts are split at commas in order, and with the two lists filled the column reports
    // itself as a key pick list.
    SetColumnKeyCaptions(column, "0,1,2", "正在执行,执行成功,执行失败");
    EXPECT_EQ(column->KeyList(), QStringList({"0", "1", "2"}));
    EXPECT_EQ(column->PickList(), QStringList({"正在执行", "执行成功", "执行失败"}));
    EXPECT_EQ(column->GetColumnType(), TColumnEhType::ctKeyPickList);
}

struct LookFieldCase
{
    const char* value;
    const char* stored;
    QStringList keys;
};

class LookFieldTest : public ::testing::TestWithParam<LookFieldCase>
{
};

TEST_P(LookFieldTest, NormalisesTheKeyFieldList)
{
    const LookFieldCase& c = GetParam();
    TBaseListFrame frame;
    // The field is seeded with "x" so that a blank value can be seen to clear the stored text
    // while KeyFields keeps the earlier list. The two can therefore disagree after such a call.
    frame.SetLookField("x");
    frame.SetLookField(QString::fromUtf8(c.value));
    EXPECT_EQ(frame.LookField(), QString::fromUtf8(c.stored));
    EXPECT_EQ(frame.KeyFields(), c.keys);
}

// " ;a;b; " ends as "a,b": the outer blanks go, the semicolons count as commas, and one comma is
// dropped at each end. "a b" is stored unchanged, yet its blank still separates two keys.
INSTANTIATE_TEST_SUITE_P(
    Texts, LookFieldTest,
    ::testing::Values(LookFieldCase{" ;a;b; ", "a,b", {"a", "b"}},
                      LookFieldCase{"a|b;c", "a,b,c", {"a", "b", "c"}},
                      LookFieldCase{"", "", {"x"}},    // the old key list stays
                      LookFieldCase{"   ", "", {"x"}}, // trimmed to nothing: the same
                      LookFieldCase{"l_id", "l_id", {"l_id"}}, LookFieldCase{",a,", "a", {"a"}},
                      LookFieldCase{",,a", ",a", {"", "a"}}, // only one leading "," goes
                      LookFieldCase{"a b", "a b", {"a", "b"}}, LookFieldCase{"x", "x", {"x"}}));

struct BoxCase
{
    QRect cell;
    QRect box;
};

class CheckBoxGeometryTest : public ::testing::TestWithParam<BoxCase>
{
};

TEST_P(CheckBoxGeometryTest, CentredThirteenPixelsOrTheCell)
{
    // Each side of the box is 13 or the cell's side if that is smaller, and the box is centred
    // with halves rounded up. In a 30 by 18 cell the offsets are 17 / 2 = 8.5, so 9, and 5 / 2 =
    // 2.5, so 3.
    EXPECT_EQ(CheckBoxRect(GetParam().cell), GetParam().box);
}

INSTANTIATE_TEST_SUITE_P(Boxes, CheckBoxGeometryTest,
                         ::testing::Values(BoxCase{{0, 0, 30, 18}, {9, 3, 13, 13}},
                                           BoxCase{{100, 40, 31, 19}, {109, 43, 13, 13}},
                                           BoxCase{{0, 0, 13, 13}, {0, 0, 13, 13}},
                                           BoxCase{{0, 0, 10, 18}, {0, 3, 10, 13}},
                                           BoxCase{{5, 5, 30, 8}, {14, 5, 13, 8}},
                                           BoxCase{{0, 0, 12, 12}, {0, 0, 12, 12}}));

TEST(CellPaintArea, MarginsFollowTheThreeDimensionalAndFlatOptions)
{
    const QRect cell(10, 10, 40, 20);
    const TCellPaintArea plain = CellPaintArea(cell, false, false);
    EXPECT_EQ(plain.Rect, cell);
    EXPECT_EQ(plain.HMargin, 2);
    EXPECT_EQ(plain.VMargin, 2);
    const TCellPaintArea raised = CellPaintArea(cell, true, false);
    // The raised look takes one pixel off each side of the cell and one off each margin, so
    // content still starts at the same place: 10 + 2 and 11 + 1 are both 12.
    EXPECT_EQ(raised.Rect, QRect(11, 11, 38, 18));
    EXPECT_EQ(raised.HMargin, 1);
    EXPECT_EQ(raised.VMargin, 1);
    // The flat option takes one more pixel off the vertical margin, so the raised margin of 1
    // drops to 0 and the plain margin of 2 to 1.
    EXPECT_EQ(CellPaintArea(cell, true, true).VMargin, 0);
    EXPECT_EQ(CellPaintArea(cell, false, true).VMargin, 1);
}

} // namespace
