// SPDX-License-Identifier: GPL-3.0-or-later
// gtest main with a QGuiApplication on the offscreen platform: the models'
// icons are pixmaps, and the client's replies need the event loop.
#include <QGuiApplication>
#include <gtest/gtest.h>

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
