// The run list's find, sort and column-visibility conveniences in the monitor as the host meets
// it: a title click sorts, Ctrl+F and the tool bar's find button open the find dialog, and the
// popup menu offers "显示" once column visibility is on.
#include "dataset.h"
#include "dbgrideh.h"
#include "modulefixture.h"
#include "qmcombobook.h"
#include "qmdatetimepicker.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QDialog>
#include <QHeaderView>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QStackedWidget>
#include <QTest>
#include <QTimer>
#include <QToolButton>

namespace {

// Each test starts with a shown, active window whose list is filled for account sets 1, 2 and 3
// over the last 130 days. Frame(), Grid() and Runs() look up the front page at each call, so they
// need a page in front and stay right when that page changes.
class MonitorFindTest : public ModuleTest
{
protected:
    void SetUp() override
    {
        ModuleTest::SetUp();
        // A failed ASSERT in the base only leaves the base's own SetUp(). Without this check the
        // code below would go on with a fixture that is half set up.
        if (HasFatalFailure())
            return;
        FWindow = OpenWindow();
        FWindow->resize(999, 549);
        FWindow->show();
        QApplication::setActiveWindow(FWindow.get());
        (void)QTest::qWaitForWindowActive(FWindow.get());
        auto* begin = Child<TqmfDateTimePicker>(FWindow.get(), "dtpBegin");
        // The dates go in before the account sets. While none is chosen a changed filter sends no
        // query, so the list is loaded once, with the final range.
        begin->SetDate(QDate::currentDate().addDays(-130));
        Child<TqmfDateTimePicker>(FWindow.get(), "dtpEnd")->SetDate(QDate::currentDate());
        Child<TqmComboBook>(FWindow.get(), "cb_ztbh")->SetSelectText(QStringLiteral("1,2,3"));
    }
    void TearDown() override
    {
        // The window goes first, while the things that the base fixture has set up for it still
        // exist.
        FWindow.reset();
        ModuleTest::TearDown();
    }
    QWidget* Frame() const
    {
        auto* stack = FWindow->findChild<QStackedWidget*>(QStringLiteral("pnlClient"));
        return stack ? stack->currentWidget() : nullptr;
    }
    TDBGridEh* Grid() const { return Frame()->findChild<TDBGridEh*>(QStringLiteral("DBGridEh1")); }
    TDataSet* Runs() const { return Grid()->DataSet(); }
    int ColumnOf(const char* field) const
    {
        for (int i = 0; i < Grid()->ColumnCount(); ++i)
            if (Grid()->Column(i)->FieldName() == QLatin1String(field))
                return i;
        return -1;
    }
    // Runs `act` on the find dialog once it is up (it runs modally), then cancels it.
    bool WithFindDialog(const std::function<void()>& open, const std::function<void(QDialog*)>& act)
    {
        bool ran = false;
        // A modal dialog keeps open() from returning, so the work on it is queued beforehand and
        // runs inside the dialog's own event loop. The click on btnCancel at the end is what lets
        // open() return.
        QTimer::singleShot(0, [&] {
            auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
            // If another dialog or none is up, ran stays false and the caller's expectation
            // reports it.
            if (!dialog || dialog->objectName() != QLatin1String("qmFindDialog"))
                return;
            ran = true;
            act(dialog);
            QTest::mouseClick(dialog->findChild<QPushButton*>("btnCancel"), Qt::LeftButton);
        });
        // The timer's lambda refers to local variables of this function, so it has to have fired
        // before the function returns. The event pass after this call sees to that when no dialog
        // came up.
        open();
        QCoreApplication::processEvents(); // a timer left over when nothing opened
        return ran;
    }
    std::unique_ptr<QWidget> FWindow;
};

TEST_F(MonitorFindTest, TitleClicksSortTheRunListAscendingThenDescending)
{
    ASSERT_GT(Runs()->RecordCount(), 5);
    const int date = ColumnOf("d_ywrq");
    ASSERT_GE(date, 0);
    QHeaderView* header = Grid()->horizontalHeader();
    // The middle of the title, counted from the visible edge of the header: a column that begins
    // at 250 and is 80 wide is clicked at 290. Near its edges a click could take hold of the
    // column border.
    const QPoint at(header->sectionViewportPosition(date) + header->sectionSize(date) / 2,
                    header->height() / 2);
    Runs()->SetRecNo(4);
    // Sorting gives the run another record number, so the id is what shows that the cursor stayed
    // on the same run.
    const QVariant id = Runs()->FieldByName(QStringLiteral("l_id")).Value();
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, at);
    EXPECT_EQ(Runs()->Sort(), QStringLiteral("d_ywrq ASC"));
    EXPECT_EQ(Runs()->FieldByName(QStringLiteral("l_id")).Value(), id);
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, at);
    EXPECT_EQ(Runs()->Sort(), QStringLiteral("d_ywrq DESC"));
    EXPECT_EQ(Grid()->Column(date)->Title()->SortMarker(), TSortMarkerEh::smDownEh);
    EXPECT_EQ(Runs()->FieldByName(QStringLiteral("l_id")).Value(), id);
}

TEST_F(MonitorFindTest, CtrlFAndTheFindButtonOpenTheDialogThatFindsARun)
{
    ASSERT_GT(Runs()->RecordCount(), 5);
    Runs()->SetRecNo(1);
    const int name = ColumnOf("d_kszxrq"); // typed as ASCII keys
    // The text comes from the third record while the cursor stands on the first, so a find that
    // does nothing is noticed.
    const QString wanted = Grid()->Column(name)->DisplayTextAt(Runs()->RowOfRecNo(3));
    Grid()->setFocus();
    EXPECT_TRUE(WithFindDialog(
        [&] { QTest::keyClick(Grid(), Qt::Key_F, Qt::ControlModifier); },
        [&](QDialog* dialog) {
            QTest::keyClicks(dialog->findChild<QLineEdit*>("edFind"), wanted);
            QTest::mouseClick(dialog->findChild<QPushButton*>("btnFind"), Qt::LeftButton);
        }));
    // Any record behind the first is accepted as long as it shows the text, since an earlier run
    // than the third may have the same start time.
    EXPECT_GT(Runs()->RecNo(), 1);
    EXPECT_TRUE(Grid()->Column(name)->DisplayText().contains(wanted));

    auto* button = Child<QToolButton>(FWindow.get(), "btnFind");
    EXPECT_TRUE(WithFindDialog([&] { QTest::mouseClick(button, Qt::LeftButton); },
                               [&](QDialog* dialog) {
                                   // The second opening goes through the tool bar button, and the
                                   // field still holds the text of the first search.
                                   EXPECT_EQ(dialog->findChild<QLineEdit*>("edFind")->text(),
                                             wanted);
                               }));
}

// The run list hides and shows columns from 显示 (the layout keeps them); without column
// visibility the item goes.
TEST_F(MonitorFindTest, PopupOffersShowOnlyWithColumnVisibilityOn)
{
    auto popup = [&]() -> QMenu* {
        // The middle of a cell in the first row, so that the event falls on data. It carries the
        // point twice, for the viewport and for the screen, and the two have to agree.
        const QPoint at = Grid()->visualRect(Grid()->model()->index(0, 3)).center();
        QContextMenuEvent event(QContextMenuEvent::Mouse, at, Grid()->viewport()->mapToGlobal(at));
        QApplication::sendEvent(Grid()->viewport(), &event);
        return Frame()->findChild<QMenu*>(QStringLiteral("PopupMenu1"));
    };
    auto hasShow = [](QMenu* menu) {
        // An action can stay in the menu while it is hidden, so the caption alone does not prove
        // that the item is offered.
        for (QAction* a : menu->actions())
            if (a->text() == QStringLiteral("显示") && a->isVisible())
                return true;
        return false;
    };
    QMenu* menu = popup();
    ASSERT_NE(menu, nullptr);
    EXPECT_TRUE(hasShow(menu));
    menu->close();
    // setProperty() returns true only for a declared property. For an unknown name it would add a
    // dynamic one and return false, so this also proves that the frame has ColVisibility.
    ASSERT_TRUE(Frame()->setProperty("ColVisibility", false));
    menu = popup();
    EXPECT_FALSE(hasShow(menu));
    menu->close();
}

} // namespace
