// SPDX-License-Identifier: GPL-3.0-or-later
#include "ViewText.h"

#include "AnsiText.h"

QString DeviceText(const std::string& bytes) {
    // All conversion is FromAnsi's; nothing is trimmed or checked here.
    return FromAnsi(bytes);
}
