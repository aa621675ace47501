// SPDX-License-Identifier: GPL-3.0-or-later
// The benchmarks' own options: "--name N" on the command line.
#pragma once

#include <algorithm>
#include <cstdlib>
#include <cstring>

// The number after `name`, at least `least`; `fallback` when not given.
inline int IntOption(int argc, char** argv, const char* name, int fallback, int least = 0) {
    for (int i = 1; i + 1 < argc; ++i)
        if (std::strcmp(argv[i], name) == 0) return std::max(least, std::atoi(argv[i + 1]));
    return fallback;
}
