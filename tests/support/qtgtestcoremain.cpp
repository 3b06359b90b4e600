// Runs GoogleTest inside a QCoreApplication, for the programs that test code without widgets
// (the server, the SDK's core): they link neither Qt Widgets nor the host's controls.
#include <QCoreApplication>
#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setOrganizationName("pxlm-tests");
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
