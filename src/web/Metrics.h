// SPDX-License-Identifier: GPL-3.0-or-later
// /metrics: the service's sites in the Prometheus text exposition format
// (version 0.0.4), one family of series after the other, each with its HELP
// and TYPE lines. Series exist only for the configured sites and the
// devices their latest scan found, so a scrape's size follows the fleet and
// nothing a device says can add series.
//
// Label values are escaped (backslash, double quote, line feed) and made
// valid UTF-8: a byte that does not belong to a well-formed sequence becomes
// U+FFFD, since the texts come from devices and a scrape with one bad byte
// would be refused whole.
#pragma once

#include "ServiceSnapshot.h"

#include <chrono>
#include <functional>
#include <string>
#include <string_view>

class TSupervisor;

inline constexpr const char* kMetricsContentType = "text/plain; version=0.0.4; charset=utf-8";

std::string RenderMetrics(const TServiceSnapshot& snapshot);

// `text` as a label value goes between the double quotes.
void AppendLabelValue(std::string& out, std::string_view text);

// What /metrics serves: the supervisor's snapshot, taken on its thread (the
// call waits for that thread's event loop, at most `wait`), rendered on the
// caller's. Throws std::runtime_error when the supervisor does not answer in
// time (its thread is blocked or ending): the server should answer 503.
std::function<std::string()>
MetricsProvider(TSupervisor& supervisor, std::chrono::milliseconds wait = std::chrono::seconds(5));
