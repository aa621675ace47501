// SPDX-License-Identifier: GPL-3.0-or-later
// gtest main for the window's tests: a QApplication on the offscreen
// platform unless another is asked for, and the point as decimal separator
// as in the program.
#include "Locale.h"

#include <QApplication>
#include <gtest/gtest.h>

namespace {
QtMessageHandler gDefaultHandler = nullptr;

// The offscreen platform says on every dialog that it cannot size windows
// to their contents; that is the platform, not the program.
void QuietOffscreen(QtMsgType type, const QMessageLogContext& context, const QString& text) {
    if (text.contains(QLatin1String("propagateSizeHints"))) return;
    gDefaultHandler(type, context, text);
}
} // namespace

int main(int argc, char** argv) {
    gDefaultHandler = qInstallMessageHandler(QuietOffscreen);
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    UsePointDecimalSeparator();
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
