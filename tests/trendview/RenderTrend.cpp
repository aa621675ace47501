// SPDX-License-Identifier: GPL-3.0-or-later
// Renders a day's trend of the fixture (limits, an alarm period) to a PNG.
#include "TrendFixture.h"
#include "TrendWindow.h"

#include <QApplication>
#include <QElapsedTimer>
#include <cstdio>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: render_trend OUT.png\n");
        return 2;
    }
    TTrendWindow window{QUrl()};
    window.SetClock([] { return kFixtureNow; });
    AddFixture(window.Curves());
    window.setWindowTitle(QStringLiteral("Trend: North"));
    window.show();
    QElapsedTimer settle;
    settle.start();
    while (settle.elapsed() < 300)
        app.processEvents();
    if (!window.grab().save(QString::fromLocal8Bit(argv[1]))) {
        std::fprintf(stderr, "render_trend: %s cannot be written\n", argv[1]);
        return 1;
    }
    return 0;
}
