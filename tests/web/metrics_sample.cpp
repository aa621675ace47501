// SPDX-License-Identifier: GPL-3.0-or-later
// Prints the /metrics text of a made-up fleet (SampleFleet.h), for the
// format's own checker.
#include "Metrics.h"
#include "SampleFleet.h"

#include <iostream>

int main() {
    std::cout << RenderMetrics(SampleFleet(4, 30));
    return std::cout.good() ? 0 : 1;
}
