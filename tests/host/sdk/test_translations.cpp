// Qt's own texts in Chinese whatever the process's locale: the buttons of Qt's dialogs and
// message boxes and the calendar's names, as the user sees them.
#include "qmtranslations.h"

#include <QCalendarWidget>
#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QLocale>
#include <QMessageBox>
#include <QPushButton>
#include <QTableView>
#include <gtest/gtest.h>

namespace {

TEST(QtInChinese, DialogButtonsMessageBoxesAndTheCalendarSpeakChinese)
{
    // The tests run under C.UTF-8 or whatever the machine has; the result may not depend on it.
    ASSERT_TRUE(qmUseChineseForQt())
        << "Qt's Chinese translations are missing (Debian: qt6-translations-l10n)";
    EXPECT_TRUE(qmUseChineseForQt()) << "a second call finds them installed";
    EXPECT_EQ(QLocale().language(), QLocale::Chinese);

    QDialogButtonBox box(QDialogButtonBox::Ok | QDialogButtonBox::Cancel | QDialogButtonBox::Save);
    EXPECT_EQ(box.button(QDialogButtonBox::Cancel)->text(), QStringLiteral("取消"));
    EXPECT_EQ(box.button(QDialogButtonBox::Save)->text().remove('&').left(2),
              QStringLiteral("保存"));

    QMessageBox message(QMessageBox::Question, QStringLiteral("提示"), QStringLiteral("删除？"),
                        QMessageBox::Yes | QMessageBox::No);
    EXPECT_TRUE(message.button(QMessageBox::Yes)->text().startsWith(QStringLiteral("是")))
        << message.button(QMessageBox::Yes)->text().toStdString();
    EXPECT_TRUE(message.button(QMessageBox::No)->text().startsWith(QStringLiteral("否")));

    QCalendarWidget calendar;
    calendar.setSelectedDate(QDate(2026, 3, 9));
    EXPECT_EQ(calendar.locale().language(), QLocale::Chinese);
    EXPECT_EQ(calendar.locale().monthName(3), QStringLiteral("三月"));
    // The day names the calendar's header shows.
    auto* view = calendar.findChild<QTableView*>();
    ASSERT_NE(view, nullptr);
    QStringList header;
    for (int c = 0; c < view->model()->columnCount(); ++c)
        header << view->model()->index(0, c).data().toString();
    EXPECT_TRUE(header.contains(QStringLiteral("周一"))) << header.join(',').toStdString();
}

} // namespace
