// SPDX-License-Identifier: GPL-3.0-or-later
// What a request of the HTTP API asks for, read from its query string and
// its body. No I/O here: every function takes the request's texts and
// gives the request's meaning or why it has none, in words for the asker.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// A query string's items, decoded, in their order.
using TQueryItems = std::vector<std::pair<std::string, std::string>>;

// "a=1&b=two+words&c=%C3%A9": '+' is a space, %XX a byte. False with why
// for an item without '=' or name, a name given twice, a broken %-escape, a
// control character or text that is not UTF-8.
bool ParseQueryString(std::string_view raw, TQueryItems& items, std::string& error);

// A moment: milliseconds since 1970 (as the documents' *_ms fields), or a
// time as the client takes it ("2h" before `nowMs`, "2026-03-01T12:00:00Z",
// "2026-03-01 12:00" in the service's local time). `end`: a date alone
// means its last moment. False for anything else.
bool ParseMoment(const std::string& text, std::int64_t nowMs, bool end, std::int64_t& ms);

struct TAlarmsQuery {
    // Empty: every site.
    std::string site;
    // The journal from this moment; 0: from its start.
    std::int64_t sinceMs = 0;
    // The newest this many journal lines (since `sinceMs`).
    int limit = 0;
};
// site=, since=, limit= (1 to kMaxJournalLines); without since= nor limit=
// the newest kRecentJournal lines, with since= alone the newest
// kMaxJournalLines since then: no request reads the journal unbounded.
inline constexpr int kRecentJournal = 50;
inline constexpr int kMaxJournalLines = 10000;
bool ParseAlarmsQuery(const TQueryItems& items, std::int64_t nowMs, TAlarmsQuery& query,
                      std::string& error);

struct TValuesQuery {
    std::string site;
    std::string device;
    std::string parameter;
    std::int64_t fromMs = 0;
    std::int64_t toMs = INT64_MAX;
    // The oldest this many values from `fromMs`.
    int limit = 0;
};
// site=, device=, parameter= (all needed), from=, to=, limit= (1 to
// kMaxValueRows, the default).
inline constexpr int kMaxValueRows = 100000;
bool ParseValuesQuery(const TQueryItems& items, std::int64_t nowMs, TValuesQuery& query,
                      std::string& error);

// site= (needed, not empty) and nothing else.
bool ParseSiteQuery(const TQueryItems& items, std::string& site, std::string& error);

// A query for a document that takes none: false when there is any item.
bool ParseEmptyQuery(const TQueryItems& items, std::string& error);

// The changing operations, by the last part of their path.
inline constexpr const char* kOperations[] = {"ack",  "shelve", "unshelve", "out-of-service",
                                              "call", "lend",   "renew",    "return"};

// The JSON body of `operation` as the supervisor's request:
//   ack             {"alarm": ID} or {"site": NAME}
//   shelve          {"alarm": ID, "duration": "1h30m"} or {"alarm", "seconds": N}
//   unshelve        {"alarm": ID}
//   out-of-service  {"site": NAME, "on": true|false}
//   call            {"site": NAME}
//   lend            {"site": NAME, "seconds": N}: the site's line to the
//                   asker for N seconds; the answer names the "lease"
//   renew           {"site": NAME, "lease": ID, "seconds": N}
//   return          {"site": NAME, "lease": ID}
// each with an optional "comment". False with why for a body that is not
// such an object (unknown or missing keys, wrong types, empty names).
bool ParseOperation(std::string_view operation, std::string_view body, nlohmann::json& request,
                    std::string& error);
