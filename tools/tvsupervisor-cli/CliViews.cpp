// SPDX-License-Identifier: GPL-3.0-or-later
#include "CliViews.h"

void TCliViews::ShowMessage(const std::string& text) {
    messages_ << "tvsupervisor-cli: " << text << '\n';
}

// Each call restarts the quiet period that discovery must outlast before it counts as settled.
void TCliViews::SetLabelTime(const std::string& text) {
    lastTraffic_ = TClock::now();
    lastTrafficText_ = text;
}
