// SPDX-License-Identifier: GPL-3.0-or-later
// An arbitrary request of the HTTP API: the text up to the first line
// break is its query string, the rest its body. Every query the parser
// takes gives names that are unique and readable, every body taken is a
// request the supervisor understands, and every refusal says why.
#include "WebRequest.h"

#include <cstddef>
#include <cstdint>
#include <set>
#include <string>

namespace {

// A fixed time in milliseconds since the epoch, handed to the alarms and values readers so that
// whatever they resolve against the present comes out the same on every run.
constexpr std::int64_t kNow = 1'800'000'000'000;

// Three query readers are run on the same parsed items. The item parser itself must refuse with a
// reason, or give non-empty, unique names with no control bytes below 0x20. After that, each
// reader either fills its result within bounds or leaves a reason.
void CheckQuery(const std::string& raw) {
    TQueryItems items;
    std::string error;
    if (!ParseQueryString(raw, items, error)) {
        if (error.empty()) __builtin_trap();
        return;
    }
    std::set<std::string> names;
    for (const auto& [key, value] : items) {
        if (key.empty() || !names.insert(key).second) __builtin_trap();
        // Name and value are joined so one loop checks the bytes of both.
        for (const char c : key + value)
            if (static_cast<unsigned char>(c) < 0x20) __builtin_trap();
    }
    TAlarmsQuery alarms;
    if (ParseAlarmsQuery(items, kNow, alarms, error)) {
        // No read of the journal is unbounded.
        if (alarms.limit < 1 || alarms.limit > kMaxJournalLines) __builtin_trap();
    } else if (error.empty()) {
        __builtin_trap();
    }
    TValuesQuery values;
    if (ParseValuesQuery(items, kNow, values, error)) {
        // A values query must name site, device and parameter, must not end before it starts, and
        // must read between 1 and kMaxValueRows rows.
        if (values.site.empty() || values.device.empty() || values.parameter.empty() ||
            values.fromMs > values.toMs || values.limit < 1 || values.limit > kMaxValueRows)
            __builtin_trap();
    } else if (error.empty()) {
        __builtin_trap();
    }
    std::string site;
    // On success the site must be non-empty; on refusal the error must be non-empty; either breach
    // traps.
    if (ParseSiteQuery(items, site, error) ? site.empty() : error.empty()) __builtin_trap();
}

// True only when the key is present and holds a non-empty string.
bool IsName(const nlohmann::json& request, const char* key) {
    const auto it = request.find(key);
    return it != request.end() && it->is_string() && !it->get<std::string>().empty();
}

// Every known operation is tried on the same body. An accepted request must carry its operation as
// "command", plus the fields that operation needs.
void CheckBody(const std::string& body) {
    for (const char* operation : kOperations) {
        nlohmann::json request;
        std::string error;
        if (!ParseOperation(operation, body, request, error)) {
            if (error.empty()) __builtin_trap();
            continue;
        }
        if (request.value("command", "") != operation) __builtin_trap();
        const std::string op = operation;
        // An acknowledgement names exactly one of alarm or site: equal results mean both or
        // neither.
        if (op == "ack" && IsName(request, "alarm") == IsName(request, "site")) __builtin_trap();
        if ((op == "shelve" || op == "unshelve") && !IsName(request, "alarm")) __builtin_trap();
        if ((op == "out-of-service" || op == "call") && !IsName(request, "site")) __builtin_trap();
        // Reading a missing key through operator[] on a non-const json inserts null, which is not
        // boolean, so an absent "on" traps too.
        if (op == "out-of-service" && !request["on"].is_boolean()) __builtin_trap();
        if (op == "shelve") {
            // Between 1 second and 366 days, that is 366 × 86400 = 31,622,400 seconds.
            const auto& seconds = request["seconds"];
            if (!seconds.is_number_integer() || seconds.get<std::int64_t>() <= 0 ||
                seconds.get<std::int64_t>() > 366LL * 86400)
                __builtin_trap();
        }
        // A comment is optional, but when present it must be text.
        if (request.contains("comment") && !request["comment"].is_string()) __builtin_trap();
    }
}

} // namespace

// Everything before the first '\n' is the query and the rest is the body. "a=1\n{}" gives query
// "a=1" and body "{}". With no newline, substr(0, npos) takes the whole text and the body is
// empty.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    const auto split = text.find('\n');
    CheckQuery(text.substr(0, split));
    CheckBody(split == std::string::npos ? std::string() : text.substr(split + 1));
    return 0;
}
