// The value combo: parallel value and caption lists, selection by value, user picks.
#include "qmcomboboxvalue.h"

#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

namespace {

TEST(ComboBoxValue, FillsInStepAndSelectsByValue)
{
    TqmComboBoxValue combo;
    QSignalSpy spy(&combo, &TqmComboBoxValue::changed);
    combo.SetItems("99,0,1,2", "全部,正在执行,执行成功,执行失败");
    EXPECT_EQ(combo.Count(), 4);
    // A plain combo box selects its first item when filled; here nothing may be selected until a
    // value is set.
    EXPECT_EQ(combo.GetValue(), "");
    EXPECT_EQ(spy.count(), 0); // filling is no selection change

    EXPECT_TRUE(combo.SetValue("99"));
    EXPECT_EQ(combo.currentText(), "全部");
    EXPECT_EQ(spy.count(), 1);
    EXPECT_TRUE(combo.SetValue(" 2"));
    EXPECT_EQ(combo.currentText(), "执行失败");
    EXPECT_EQ(combo.GetValue(), "2");
    EXPECT_EQ(spy.count(), 2);

    // An unknown value does more than fail: it also clears the selection, so the previous "2" is
    // gone.
    EXPECT_FALSE(combo.SetValue("7"));
    EXPECT_EQ(combo.GetValue(), "");

    combo.SetValue("1");
    combo.AddItemValue("3", "已撤销");
    EXPECT_EQ(combo.GetValue(), "1"); // adding keeps the selection
    EXPECT_EQ(combo.CaptionAt(4), "已撤销");
    EXPECT_TRUE(combo.SetValue("3"));
}

TEST(ComboBoxValue, UnevenListsAndBlanks)
{
    struct Case
    {
        const char* values;
        const char* captions;
        QStringList shown;
        QStringList kept;
    };
    // The values decide how many items there are. A missing caption is replaced by the value
    // ("3"), and surplus captions are dropped. An empty value list gives no items, but a blank
    // between commas is kept as an item, or "b" would be paired with the wrong caption.
    const Case cases[] = {
        {"1, 2 ,3", "一,二", {"一", "二", "3"}, {"1", "2", "3"}},
        {"1", "一,二,三", {"一"}, {"1"}},
        {"", "一", {}, {}},
        {"a,,b", "A,空,B", {"A", "空", "B"}, {"a", "", "b"}},
    };
    for (const Case& k : cases) {
        TqmComboBoxValue combo;
        combo.SetItems(QString::fromUtf8(k.values), QString::fromUtf8(k.captions));
        QStringList shown, kept;
        for (int i = 0; i < combo.Count(); ++i) {
            shown << combo.CaptionAt(i);
            kept << combo.ValueAt(i);
        }
        EXPECT_EQ(shown, k.shown) << k.values;
        EXPECT_EQ(kept, k.kept) << k.values;
    }
}

TEST(ComboBoxValue, UserPickRaisesChange)
{
    TqmComboBoxValue combo;
    combo.SetItems("99,1,2", "全部,手工做账,工具做账");
    combo.SetValue("99");
    combo.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&combo));
    // Created after SetValue, so it counts just the key press, which moves from "99" to the next
    // item.
    QSignalSpy spy(&combo, &TqmComboBoxValue::changed);
    QTest::keyClick(&combo, Qt::Key_Down);
    EXPECT_EQ(spy.count(), 1);
    EXPECT_EQ(combo.GetValue(), "1");
}

} // namespace
