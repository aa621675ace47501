// SPDX-License-Identifier: GPL-3.0-or-later
// gtest main with a QGuiApplication on the offscreen platform: the reports
// need fonts and paint devices, not a display.
#include <QGuiApplication>
#include <gtest/gtest.h>

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
