// Module information of windows, as the host registers it.
#include "qmmoduleinfo.h"

#include <QWidget>
#include <gtest/gtest.h>
#include <memory>

TEST(ModuleInfo, RegisteredWindowsAnswerUntilDestroyed)
{
    auto window = std::make_unique<QWidget>();
    QWidget other;
    QString t1 = QStringLiteral("keep"), t2 = QStringLiteral("keep");
    EXPECT_FALSE(GetFormModuleInfo(window.get(), t1, t2));
    EXPECT_FALSE(GetFormModuleInfo(nullptr, t1, t2));
    EXPECT_EQ(t1, QStringLiteral("keep"));

    RegisterFormModuleInfo(window.get(), QStringLiteral("pxlm"), QStringLiteral("凭证巡检"));
    RegisterFormModuleInfo(window.get(), QStringLiteral("pxlm"),
                           QStringLiteral("PXLM")); // replaces
    ASSERT_TRUE(GetFormModuleInfo(window.get(), t1, t2));
    EXPECT_EQ(t1, QStringLiteral("pxlm"));
    EXPECT_EQ(t2, QStringLiteral("PXLM"));
    EXPECT_FALSE(GetFormModuleInfo(&other, t1, t2));

    RegisterFormModuleInfo(&other, QStringLiteral("a"), QStringLiteral("b"));
    UnregisterFormModuleInfo(&other);
    EXPECT_FALSE(GetFormModuleInfo(&other, t1, t2));

    QWidget* raw = window.get();
    window.reset();
    // A new window at the same address must not inherit the old entry.
    auto next = std::make_unique<QWidget>();
    EXPECT_FALSE(GetFormModuleInfo(raw, t1, t2));
    EXPECT_FALSE(GetFormModuleInfo(next.get(), t1, t2));
}

// A window asking while the host's scope is open (inside the module's export, before the host
// could register it) gets the scope's texts and keeps them; outside a scope nothing is invented.
TEST(ModuleInfo, ScopeRegistersWindowsThatAskDuringTheExport)
{
    QWidget early;
    QString t1, t2;
    {
        TFormModuleInfoScope outer(QStringLiteral("outer"), QStringLiteral("O"));
        {
            TFormModuleInfoScope inner(QStringLiteral("pxlm"), QStringLiteral("PXLM"));
            ASSERT_TRUE(GetFormModuleInfo(&early, t1, t2));
        }
    }
    EXPECT_TRUE(GetFormModuleInfo(&early, t1, t2));
    EXPECT_EQ(t1, QStringLiteral("pxlm"));
    EXPECT_EQ(t2, QStringLiteral("PXLM"));
    QWidget late;
    EXPECT_FALSE(GetFormModuleInfo(&late, t1, t2));
}
