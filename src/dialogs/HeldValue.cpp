// SPDX-License-Identifier: GPL-3.0-or-later
#include "HeldValue.h"

#include <QSignalBlocker>
#include <QSpinBox>
#include <algorithm>

void ShowHeldValue(QSpinBox& box, int lo, int hi, int value) {
    // Keeps setRange and setValue here from emitting valueChanged.
    const QSignalBlocker quiet(&box);
    if (value >= lo && value <= hi) {
        box.setRange(lo, hi);
        box.setValue(value);
        return;
    }
    // Example: lo 3, hi 14, value 20 shows 20 in a 3..20 box.
    box.setRange(std::min(lo, value), std::max(hi, value));
    box.setValue(value);
    box.setToolTip(QStringLiteral("%1 is outside %2..%3 and is kept unless you change it")
                       .arg(value)
                       .arg(lo)
                       .arg(hi));
    // On the first change, the range drops back to lo..hi and the value is clamped. Stepping 20 to
    // 19 gives 14. The single-shot connection is why the function is called once per box.
    QObject::connect(
        &box, &QSpinBox::valueChanged, &box,
        [&box, lo, hi] {
            box.setToolTip(QString());
            box.setRange(lo, hi);
        },
        Qt::SingleShotConnection);
}
