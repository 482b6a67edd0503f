/*
 * Runs the GoogleTest cases inside one QApplication, which their widgets need.
 */
#include <gtest/gtest.h>

#include <QApplication>

int main(int argc, char** argv) {
    // Real widgets without a display.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    ::testing::InitGoogleTest(&argc, argv);
    // Picks the platform plugin here, so QT_QPA_PLATFORM must already be set.
    QApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
