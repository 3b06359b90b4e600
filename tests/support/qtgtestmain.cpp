// Runs GoogleTest inside a QApplication so that widget tests have an event loop,
// fonts and the offscreen platform.
#include "qmmsgbox.h"

#include <QApplication>
#include <cstdio>
#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QApplication::setOrganizationName("pxlm-tests");
    // A message box that a test did not expect must never block the run: it is printed and
    // answered with its default button. Tests that expect one install their own handler.
    SetMsgBoxHandler([](const QString& text, const QString& caption, int flags) {
        std::fprintf(stderr, "unexpected message box [%s] %s (flags %d)\n",
                     qPrintable(caption), qPrintable(text), flags);
        return qmmb::DefaultButtonId(flags);
    });
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
