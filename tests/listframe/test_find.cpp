// The find dialog and the frame's find command, driven with real keys and clicks: Ctrl+F on the
// grid opens the dialog, text is typed into it, its find button is clicked while it runs modally.
#include "listframe2fixture.h"
#include "qmcomboboxvalue.h"

#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <gtest/gtest.h>

namespace {

// Adding half the divisor before the integer division rounds to the nearest whole number: 50 * 7 /
// 4 is 87.5, and (350 + 2) / 4 gives 88. This holds for the non-negative products used here; a
// negative one would be cut towards zero.
int MulDivRound(int n, int num, int den)
{
    return (n * num + den / 2) / den;
}

// Presses Ctrl+F on the grid; `act` runs while the dialog is up, then Cancel is clicked. Gives
// whether the dialog came up at all.
bool WithFindDialog(TListOwner& o, const std::function<void(TqmFindDialog&)>& act)
{
    // Stays false when the key press opens nothing, which is what the tests of a disabled find
    // command check.
    bool ran = false;
    // The hook runs inside the key press below, while the dialog is modal. It has to click Cancel
    // at the end, because the key press does not return until the dialog has closed.
    TqmFindDialog::OnExecuteHook = [&](TqmFindDialog& dialog) {
        ran = true;
        EXPECT_TRUE(dialog.Form()->isVisible());
        act(dialog);
        QTest::mouseClick(dialog.CancelButton(), Qt::LeftButton);
    };
    o.Show(); // a closed dialog may leave the frame's window inactive
    // Brings the enabled state of the find action up to date first, since the shortcut of a
    // disabled action does not fire.
    o.frame.UpdateActions();
    QTest::keyClick(o.Grid(), Qt::Key_F, Qt::ControlModifier);
    // The hook is static and captures locals by reference, so it must be cleared before this
    // function returns.
    TqmFindDialog::OnExecuteHook = nullptr;
    return ran;
}

void TypeAndFind(TqmFindDialog& dialog, const QString& text, int times = 1)
{
    // A reopened dialog starts with the remembered text, so the old text is removed before typing;
    // otherwise the new text could be mixed with it.
    dialog.Edit()->selectAll();
    QTest::keyClick(dialog.Edit(), Qt::Key_Delete);
    QTest::keyClicks(dialog.Edit(), text);
    for (int i = 0; i < times; ++i)
        QTest::mouseClick(dialog.FindButton(), Qt::LeftButton);
}

// Gives the scope items as "caption=value" in their order in the list. The value is "All" or a
// column index as text.
QStringList ScopeCaptions(const TqmFindDialog& dialog)
{
    QStringList out;
    for (int i = 0; i < dialog.ScopeCombo()->Count(); ++i)
        out << dialog.ScopeCombo()->CaptionAt(i) + "=" + dialog.ScopeCombo()->ValueAt(i);
    return out;
}

TEST(FindDialog, LaysItselfOutInDialogUnitsOfItsFont)
{
    TqmFindDialog dialog;
    QDialog* form = dialog.Form();
    const QFontMetrics fm(form->font());
    // The average width of the 52 letters, cut to a whole pixel, is the horizontal base: four
    // horizontal units make one such width, and eight vertical units make one font height.
    const int w = fm.horizontalAdvance("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz") / 52;
    const int h = fm.height();
    int dw = 0, dh = 0;
    TqmFindDialog::DialogUnits(form->font(), dw, dh);
    EXPECT_EQ(dw, w);
    EXPECT_EQ(dh, h);
    auto dx = [&](int u) { return MulDivRound(u, w, 4); };
    auto dy = [&](int u) { return MulDivRound(u, h, 8); };

    EXPECT_EQ(form->windowTitle(), "查找");
    const QList<QLabel*> labels = form->findChildren<QLabel*>();
    // The labels are picked by their order among the form's children: text caption, scope caption,
    // status line. A label created before one of these would shift the indexes used below.
    ASSERT_EQ(labels.size(), 3);
    EXPECT_EQ(labels[0]->text(), "查找内容");
    EXPECT_EQ(labels[0]->pos(), QPoint(dx(8), dy(12)));
    const QRect edit = dialog.Edit()->geometry();
    // The edit starts 4 pixels above its caption, and the scope list keeps the same offset to its
    // own caption further down (12 against 16).
    EXPECT_EQ(edit.topLeft(), QPoint(dx(48), dy(12) - 4));
    EXPECT_EQ(edit.width(), dx(124));
    EXPECT_EQ(dialog.Edit()->maxLength(), 255);
    // Computed as top plus height because QRect::bottom() is one less. The rows below hang on the
    // real heights of the edit and the list, which depend on the style, so they cannot be given in
    // dialog units alone.
    const int editBottom = edit.top() + edit.height();
    EXPECT_EQ(labels[1]->text(), "查找范围");
    EXPECT_EQ(labels[1]->pos(), QPoint(dx(8), editBottom + 16));
    const QRect combo = dialog.ScopeCombo()->geometry();
    EXPECT_EQ(combo.topLeft(), QPoint(dx(48), editBottom + 12));
    EXPECT_EQ(combo.width(), dx(124));
    EXPECT_EQ(dialog.ScopeCombo()->maxVisibleItems(), 24);
    const int comboBottom = combo.top() + combo.height();
    // The find button covers units 63 to 113 and Cancel begins at 117, which leaves a gap of 4
    // units.
    EXPECT_EQ(dialog.FindButton()->geometry(), QRect(dx(63), comboBottom + 15, dx(50), dy(14)));
    EXPECT_EQ(dialog.CancelButton()->geometry(), QRect(dx(117), comboBottom + 15, dx(50), dy(14)));
    EXPECT_EQ(dialog.FindButton()->text(), "查找");
    EXPECT_EQ(dialog.CancelButton()->text(), "取消");
    EXPECT_TRUE(dialog.FindButton()->isDefault());
    EXPECT_EQ(form->size(), QSize(dx(180), comboBottom + 15 + dy(14) + 13));
    // The outcome line sits left of the find button, inside the dialog, empty at first.
    EXPECT_EQ(labels[2], dialog.StatusLabel());
    EXPECT_EQ(dialog.FindStatus(), "");
    EXPECT_LE(dialog.StatusLabel()->geometry().right(), dialog.FindButton()->x());
    EXPECT_GE(dialog.StatusLabel()->x(), 0);
}

TEST(FindDialog, ScopeByValueFallsBackToTheFirstItemAndClearsTheText)
{
    // The scopes have to be added before one is chosen, because an unknown value falls back to the
    // item added first. Choosing a known scope keeps the text; the fallback clears it, so a text
    // set earlier is lost with its column.
    TqmFindDialog dialog;
    dialog.AddScope("All", "<全部>");
    dialog.AddScope("1", "名称");
    dialog.SetFindText("  run 3  ");
    EXPECT_EQ(dialog.FindText(), "run 3");
    dialog.SetScope("1");
    EXPECT_EQ(dialog.Scope(), "1");
    EXPECT_EQ(dialog.FindText(), "run 3");
    dialog.SetScope("7"); // a column that is gone
    EXPECT_EQ(dialog.Scope(), "All");
    EXPECT_EQ(dialog.FindText(), "");
}

TEST(FindCommand, FindsAgainAndAgainWhileTheDialogStaysOpenAndRemembersTextAndScope)
{
    TListOwner o;
    // The search matches parts of a text, so "run 1" fits records 1, 10, 11 and 12 of these
    // twelve. Starting on record 1, four clicks visit 10, 11, 12 and then 1.
    o.Load(ListRows(12));
    o.Show();
    std::vector<int> found;
    ASSERT_TRUE(WithFindDialog(o, [&](TqmFindDialog& dialog) {
        EXPECT_EQ(ScopeCaptions(dialog),
                  QStringList({"<全部>=All", "编号=0", "名称=1", "做账方式=2", "业务日期=3",
                               "开始执行时间=4"}));
        EXPECT_EQ(dialog.Scope(), "All"); // nothing remembered yet: the first item
        TypeAndFind(dialog, "run 1");
        found.push_back(o.RecNo()); // run 10 (record 1 is current and not tested)
        QTest::mouseClick(dialog.FindButton(), Qt::LeftButton);
        found.push_back(o.RecNo());
        QTest::mouseClick(dialog.FindButton(), Qt::LeftButton);
        found.push_back(o.RecNo());
        QTest::mouseClick(dialog.FindButton(), Qt::LeftButton);
        found.push_back(o.RecNo()); // wrapped round to record 1
        EXPECT_TRUE(dialog.Form()->isVisible());
        // Narrows the search to the name column without closing the dialog. The cursor is on
        // record 1 by now, and "run 12" takes it to record 12.
        dialog.ScopeCombo()->SetValue("1");
        TypeAndFind(dialog, "run 12");
    }));
    EXPECT_EQ(found, std::vector<int>({10, 11, 12, 1}));
    EXPECT_EQ(o.RecNo(), 12);
    // The text and scope live on in the frame, not in the dialog, and the next dialog is filled
    // from there.
    EXPECT_EQ(o.frame.FindDialog(), nullptr); // freed when it closed
    EXPECT_EQ(o.frame.LastFindText(), "run 12");
    EXPECT_EQ(o.frame.LastFindScope(), "1");

    ASSERT_TRUE(WithFindDialog(o, [&](TqmFindDialog& dialog) {
        EXPECT_EQ(dialog.FindText(), "run 12");
        EXPECT_EQ(dialog.Scope(), "1");
        // The remembered text comes up selected, so typing replaces it at once.
        EXPECT_TRUE(dialog.Edit()->hasSelectedText());
    }));
}

TEST(FindCommand, SearchWithoutAMatchSaysSoInTheDialogAndLeavesTheCursor)
{
    TListOwner o;
    o.Load(ListRows(6));
    o.Show();
    // Starting away from record 1 makes it visible if a failed search moves the cursor to the
    // start of the list.
    o.ds.SetRecNo(4);
    QStringList statuses;
    std::vector<int> cursor;
    ASSERT_TRUE(WithFindDialog(o, [&](TqmFindDialog& dialog) {
        TypeAndFind(dialog, "nothing");
        statuses << dialog.FindStatus();
        cursor.push_back(o.RecNo());
        EXPECT_TRUE(dialog.StatusLabel()->isVisible());
        QTest::keyClick(dialog.Edit(), Qt::Key_Backspace); // typing clears the old outcome
        statuses << dialog.FindStatus();
        TypeAndFind(dialog, "nothing");
        // From record 4 the search passes 5, 6 and 1 before it stops at 2, so this match also goes
        // round the end of the list.
        TypeAndFind(dialog, "run 2"); // a match clears it too
        statuses << dialog.FindStatus();
        cursor.push_back(o.RecNo());
        EXPECT_TRUE(dialog.Form()->isVisible()) << "no message box closed the dialog";
    }));
    EXPECT_EQ(statuses, QStringList({"未找到", "", ""}));
    EXPECT_EQ(cursor, std::vector<int>({4, 2}));
}

TEST(FindCommand, OneSearchableColumnComesWithoutAll)
{
    TListOwner o;
    o.Load(ListRows(3));
    // Hidden columns are not offered as scopes, which leaves the name column as the single choice
    // and makes an "All" item needless.
    for (int i = 0; i < o.Grid()->ColumnCount(); ++i)
        if (o.Grid()->Column(i)->FieldName() != "VC_NAME")
            o.Grid()->Column(i)->SetVisible(false);
    o.frame.SetMultiSelect(true); // "_Select" is no scope
    o.Show();
    ASSERT_TRUE(WithFindDialog(o, [&](TqmFindDialog& dialog) {
        // The index is looked up after multi-select was turned on, since "_Select" goes to the
        // front and shifts the other columns by one.
        const int name = o.frame.FindColumn("VC_NAME", false)->Index();
        EXPECT_EQ(ScopeCaptions(dialog), QStringList({"名称=" + QString::number(name)}));
    }));
}

TEST(FindCommand, DisabledFindDoesNothingOnCtrlF)
{
    TListOwner o;
    o.Load(ListRows(3));
    o.frame.SetFindEnabled(false);
    o.Show();
    EXPECT_FALSE(o.frame.FindEnabled());
    EXPECT_FALSE(WithFindDialog(o, [](TqmFindDialog&) {}));
    // Reads the state set by the UpdateActions call in the helper above. Changing FindEnabled
    // later needs another such call before the action is checked.
    EXPECT_FALSE(o.frame.acFind->isEnabled());
    o.frame.SetFindEnabled(true);
    o.frame.UpdateActions();
    EXPECT_TRUE(o.frame.acFind->isEnabled());
    EXPECT_TRUE(WithFindDialog(o, [](TqmFindDialog&) {}));
}

TEST(FindCommand, EmptyListOffersNoFind)
{
    TListOwner o;
    // Without records the action is disabled even though the find option itself was not touched.
    o.Load({});
    o.Show();
    EXPECT_FALSE(WithFindDialog(o, [](TqmFindDialog&) {}));
    EXPECT_FALSE(o.frame.acFind->isEnabled());
}

struct FindCase
{
    // Becomes part of the test's name, so it has to be unique and made of letters, digits or
    // underscores.
    const char* name;
    int rows;
    // Record numbers start at 1, whereas column indexes and the rows of a vector start at 0.
    int startRecNo;
    const char* text;
    const char* scope; // "All" or a column index
    int foundRecNo;    // the cursor afterwards; the start when nothing matches
};

class FindTest : public ::testing::TestWithParam<FindCase>
{
};

TEST_P(FindTest, MovesToTheNextMatchOrStays)
{
    const FindCase& c = GetParam();
    TListOwner o;
    o.Load(ListRows(c.rows));
    o.ds.SetRecNo(c.startRecNo);
    const bool found = o.frame.FindNextRecord(QString::fromUtf8(c.text), c.scope);
    // The current record is not tested, so a hit means that the cursor has moved. The expected
    // result can therefore be derived from the two record numbers.
    EXPECT_EQ(found, c.foundRecNo != c.startRecNo);
    EXPECT_EQ(o.RecNo(), c.foundRecNo);
    // Whatever the outcome, the search must leave the dataset's controls enabled and no wait
    // cursor behind.
    EXPECT_FALSE(o.ds.ControlsDisabled());
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
}

// With one row there is no record besides the current one, so even "run 1" fails. Column 17 does
// not exist and simply gives no match. The date text is found under "All" but not in column 1,
// because a named scope limits the search to that column.
INSTANTIATE_TEST_SUITE_P(
    Cases, FindTest,
    ::testing::Values(FindCase{"OneRowNeverMatches", 1, 1, "run 1", "All", 1},
                      FindCase{"CurrentRecordIsNotTested", 5, 3, "run 3", "All", 3},
                      FindCase{"WrapsFromTheLastRecord", 5, 5, "run", "All", 1},
                      FindCase{"CaseSensitive", 5, 1, "RUN 4", "All", 1},
                      FindCase{"CaptionOfAKeyColumn", 5, 1, "工具", "All", 2},
                      FindCase{"PlainValueOfACodedNumber", 5, 2, "1", "2",
                               3}, // "手工做账" through its code 1
                      FindCase{"DateText", 9, 1, "2024-01-07", "All", 7},
                      FindCase{"DateTimeText", 9, 1, "08:05:00", "All", 5},
                      FindCase{"IntegerText", 12, 1, "11", "0", 11},
                      FindCase{"OnlyTheScopeColumn", 9, 1, "2024-01-07", "1", 1},
                      FindCase{"ColumnOutOfRange", 9, 1, "run", "17", 1},
                      FindCase{"NoMatchStays", 9, 4, "nothing", "All", 4}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(FindCommand, HundredIsFoundInACellShownAsThousandThroughItsPlainValue)
{
    TListOwner o;
    std::vector<TListRow> rows = ListRows(4);
    // Index 2 is record 3. "100" is part of the plain "1000" but not of "1,000.00", while "1,000"
    // is part of the shown text alone, so the two searches prove the two forms separately.
    rows[2].method = 1000; // shown as "1,000.00"
    o.Load(rows);
    EXPECT_EQ(o.frame.FindColumn("L_ZZFS", false)->DisplayTextAt(2), "1,000.00");
    EXPECT_TRUE(o.frame.FindNextRecord("100", "2"));
    EXPECT_EQ(o.RecNo(), 3);
    o.ds.SetRecNo(1);
    EXPECT_TRUE(o.frame.FindNextRecord("1,000", "All")); // and through its shown text
    EXPECT_EQ(o.RecNo(), 3);
    EXPECT_FALSE(o.frame.FindNextRecord("1,000", "All")); // the current record is not tested
}

TEST(FindCommand, HiddenColumnsAndNullCellsAreNotSearched)
{
    TListOwner o;
    std::vector<TListRow> rows = ListRows(4);
    rows[1].date = QDate(); // null
    o.Load(rows);
    o.frame.FindColumn("VC_NAME", false)->SetVisible(false);
    EXPECT_FALSE(o.frame.FindNextRecord("run", "All"));
    // Hiding a column does not change its index, so the name column is still 1.
    EXPECT_TRUE(o.frame.FindNextRecord("run", QString::number(1))); // named scope still reaches it
    // The previous search moved the cursor to record 2. It goes back to 1 so that record 2 is
    // examined again, this time for its missing date.
    o.ds.SetRecNo(1);
    const QString date = QString::number(o.frame.FindColumn("D_YWRQ", false)->Index());
    EXPECT_TRUE(o.frame.FindNextRecord("2024-01", date));
    EXPECT_EQ(o.RecNo(), 3); // record 2 has no date
}

// The search formats numbers and dates itself; its texts must be exactly those the grid shows.
TEST(FindCommand, FindsEveryCellByTheTextTheGridShows)
{
    std::vector<TListRow> rows;
    // Years below 1000, above 9999 and before year 1, together with leap days, are where a
    // hand-written date format most easily differs from the grid's.
    const QDate dates[] = {QDate(1, 1, 1),     QDate(999, 12, 31),  QDate(1900, 2, 28),
                           QDate(2000, 2, 29), QDate(2024, 12, 31), QDate(9999, 12, 31),
                           QDate(10000, 1, 1), QDate(-44, 3, 15),   QDate(1970, 1, 1)};
    // The two extreme values matter because the smallest qint64 has no positive counterpart, so
    // formatting by negation would overflow. The list must have as many entries as the dates,
    // since one index reads both.
    const qint64 ids[] = {0,
                          -1,
                          7,
                          1234567890123LL,
                          std::numeric_limits<qint64>::min(),
                          std::numeric_limits<qint64>::max(),
                          42,
                          -999,
                          100};
    for (size_t i = 0; i < std::size(dates); ++i)
        rows.push_back({ids[i], QString("n%1").arg(i), 5, dates[i],
                        QDateTime(dates[i], QTime(int(i) * 2, int(i) * 7, int(i) * 5, 999))});
    TListOwner o;
    o.Load(rows);
    for (const char* field : {"L_ID", "D_YWRQ", "D_KSZXRQ"}) {
        const TColumnEh* column = o.frame.FindColumn(field, false);
        const QString scope = QString::number(column->Index());
        for (int row = 0; row < int(rows.size()); ++row) {
            const QString shown = column->DisplayTextAt(row);
            // The search has to start on another record than the one wanted, because the current
            // one is not tested: record 2 for the first row, record 1 for the others.
            o.ds.SetRecNo(row == 0 ? 2 : 1);
            ASSERT_TRUE(o.frame.FindNextRecord(shown, scope))
                << field << " " << shown.toStdString();
            // An earlier record may contain the same text. A search for id 0 from record 2, for
            // example, can stop at 1234567890123, so the check is that the found cell contains the
            // text, not that it is the row it came from.
            EXPECT_TRUE(column->DisplayTextAt(o.ds.RowOfRecNo(o.RecNo())).contains(shown));
        }
    }
}

} // namespace
