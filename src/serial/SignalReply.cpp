// SPDX-License-Identifier: GPL-3.0-or-later
#include "SignalReply.h"

#include <algorithm>
#include <string_view>

std::optional<int> ParseCsqLevel(const std::string& reply) {
    bool any = false;
    long long n = 0;
    for (const char c : std::string_view(reply).substr(0, reply.find(','))) {
        if (c < '0' || c > '9') continue;
        any = true;
        // Clamped at each step, n stays at most 10^9, so n * 10 + 9 never overflows long long and
        // the cast to int holds.
        n = std::min<long long>(n * 10 + (c - '0'), kCsqOverLong);
    }
    if (!any) return std::nullopt;
    return static_cast<int>(n);
}
