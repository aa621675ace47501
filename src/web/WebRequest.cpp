// SPDX-License-Identifier: GPL-3.0-or-later
#include "WebRequest.h"

#include "ServiceTimes.h"

#include <algorithm>
#include <charconv>
#include <map>

namespace {

// A shelve is for a while, not for good (as the client takes it).
constexpr std::int64_t kMaxShelveSeconds = 365LL * 86400;

// The value of one hexadecimal digit in either case, or -1, which Decode takes as malformed.
int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Undoes the form encoding of one key or value: '+' becomes a space and %XY the byte 16*X+Y, so
// "a%2Fb+c" gives "a/b c" ('2' is 2, 'F' is 15, 2*16+15 = 47, which is '/'). Bytes are not checked
// here; IsUtf8Text checks the result.
bool Decode(std::string_view raw, std::string& out, std::string& error) {
    out.clear();
    for (std::size_t i = 0; i < raw.size(); ++i) {
        if (raw[i] == '+') {
            out += ' ';
        } else if (raw[i] == '%') {
            // Both digits must lie inside the text: for "%4" at the end, i+2 equals the size, so
            // both come out -1 and the item is refused.
            const int high = i + 2 < raw.size() ? HexDigit(raw[i + 1]) : -1;
            const int low = i + 2 < raw.size() ? HexDigit(raw[i + 2]) : -1;
            if (high < 0 || low < 0) {
                error = "the query holds a % not followed by two hexadecimal digits";
                return false;
            }
            out += static_cast<char>(high * 16 + low);
            i += 2;
        } else {
            out += raw[i];
        }
    }
    return true;
}

bool IsUtf8Text(const std::string& text) {
    // Well-formed UTF-8 without control characters: what a name of a
    // site, a device or a parameter can be.
    for (std::size_t i = 0; i < text.size();) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c < 0x20 || c == 0x7F) return false;
        int more = 0;
        std::uint32_t code = c;
        if (c < 0x80) {
            more = 0;
        } else if ((c & 0xE0) == 0xC0) {
            more = 1;
            code = c & 0x1F;
        } else if ((c & 0xF0) == 0xE0) {
            more = 2;
            code = c & 0x0F;
        } else if ((c & 0xF8) == 0xF0) {
            more = 3;
            code = c & 0x07;
        } else {
            return false;
        }
        // The lead byte announces `more` continuation bytes; fewer than that left in the text
        // means a cut sequence.
        if (text.size() - i <= static_cast<std::size_t>(more)) return false;
        for (int k = 1; k <= more; ++k) {
            const auto d = static_cast<unsigned char>(text[i + k]);
            if ((d & 0xC0) != 0x80) return false;
            // Each continuation byte adds six bits: C3 A9 starts from 0x03, then (0x03 << 6) |
            // 0x29 = 0xE9.
            code = (code << 6) | (d & 0x3F);
        }
        static constexpr std::uint32_t kLeast[] = {0, 0x80, 0x800, 0x10000};
        // A code below the least for its length is an overlong form (C0 80 gives 0, under 0x80),
        // and surrogates and values above 0x10FFFF are not characters; all three are refused.
        if (code < kLeast[more] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
            return false;
        // The C1 controls, U+0080 to U+009F, are refused just like the ASCII ones checked on the
        // lead byte.
        if (code >= 0x80 && code <= 0x9F) return false;
        i += static_cast<std::size_t>(more) + 1;
    }
    return true;
}

// The items by name, each name one of `known`.
bool Named(const TQueryItems& items, std::initializer_list<const char*> known,
           std::map<std::string, std::string>& named, std::string& error) {
    // The first unknown name stops the parse, and the message lists the accepted names; a later
    // item with the same key would overwrite the earlier one in `named`.
    for (const auto& [key, value] : items) {
        if (std::none_of(known.begin(), known.end(),
                         [&key = key](const char* k) { return key == k; })) {
            std::string list;
            for (const char* k : known)
                list += (list.empty() ? "" : ", ") + std::string(k);
            error = "unknown query item \"" + key + "\"" +
                    (list.empty() ? " (this document takes none)" : " (known: " + list + ")");
            return false;
        }
        named[key] = value;
    }
    return true;
}

// limit=, 1 to `most`; `limit` unchanged without it.
bool Limit(const std::map<std::string, std::string>& named, int most, int& limit,
           std::string& error) {
    const auto it = named.find("limit");
    if (it == named.end()) return true;
    const std::string& text = it->second;
    int n = 0;
    // from_chars takes no sign or spaces and must consume the whole text, so "+5", " 5" and "10x"
    // fail, as do 0 and anything above `most`; a number too large for int fails on ec.
    const auto [last, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
    if (ec != std::errc() || last != text.data() + text.size() || n < 1 || n > most) {
        error = "limit=" + text + " is not a number from 1 to " + std::to_string(most);
        return false;
    }
    limit = n;
    return true;
}

// `end` is passed on to ResolveCliTime for a bound that closes a range rather than opens it; a
// missing key leaves `ms` as it was.
bool Moment(const std::map<std::string, std::string>& named, const char* key, std::int64_t nowMs,
            bool end, std::int64_t& ms, std::string& error) {
    const auto it = named.find(key);
    if (it == named.end()) return true;
    if (ParseMoment(it->second, nowMs, end, ms)) return true;
    error = std::string(key) + "=" + it->second +
            " is not a time (milliseconds since 1970, 2026-03-01T12:00:00Z, "
            "2026-03-01 12:00 or a duration before now such as 2h)";
    return false;
}

} // namespace

// Splits on '&' and then on the first '=' before decoding, so an encoded %26 or %3D stays inside
// its key or value; "a=" gives an empty value, while "a" and "=1" are refused.
bool ParseQueryString(std::string_view raw, TQueryItems& items, std::string& error) {
    items.clear();
    while (!raw.empty()) {
        const auto amp = raw.find('&');
        const std::string_view item = raw.substr(0, amp);
        raw = amp == std::string_view::npos ? std::string_view() : raw.substr(amp + 1);
        // "a=1&&b=2" and a trailing '&' are what some scripts write.
        if (item.empty()) continue;
        const auto eq = item.find('=');
        std::string key, value;
        if (eq == std::string_view::npos || eq == 0) {
            error = "the query item \"" + std::string(item.substr(0, 40)) + "\" is not NAME=VALUE";
            return false;
        }
        if (!Decode(item.substr(0, eq), key, error) || !Decode(item.substr(eq + 1), value, error))
            return false;
        if (!IsUtf8Text(key) || !IsUtf8Text(value)) {
            error = "the query holds control characters or text that is not UTF-8";
            return false;
        }
        // A repeated name is refused rather than letting one of them win; the check is linear in
        // the items taken so far.
        if (std::any_of(items.begin(), items.end(),
                        [&key](const auto& i) { return i.first == key; })) {
            error = "the query gives " + key + "= twice";
            return false;
        }
        items.emplace_back(std::move(key), std::move(value));
    }
    return true;
}

// Text of digits only is taken as milliseconds as it stands; from_chars fails on a value beyond
// the int64 range, and that returns false instead of wrapping.
bool ParseMoment(const std::string& text, std::int64_t nowMs, bool end, std::int64_t& ms) {
    if (!text.empty() && text[0] >= '0' && text[0] <= '9' &&
        text.find_first_not_of("0123456789") == std::string::npos) {
        std::int64_t n = 0;
        const auto [last, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
        if (ec != std::errc() || last != text.data() + text.size()) return false;
        ms = n;
        return true;
    }
    // Anything else is read in the command line's time syntax, and ResolveCliTime turns it into
    // milliseconds against nowMs.
    const auto time = ParseCliTime(text);
    if (!time) return false;
    ms = ResolveCliTime(*time, nowMs, end);
    return true;
}

bool ParseEmptyQuery(const TQueryItems& items, std::string& error) {
    std::map<std::string, std::string> named;
    return Named(items, {}, named, error);
}

bool ParseSiteQuery(const TQueryItems& items, std::string& site, std::string& error) {
    std::map<std::string, std::string> named;
    if (!Named(items, {"site"}, named, error)) return false;
    // operator[] yields an empty text when site= is absent, so a missing site= and an empty one
    // meet the same error.
    site = named["site"];
    if (site.empty()) {
        error = "this document needs site=";
        return false;
    }
    return true;
}

bool ParseAlarmsQuery(const TQueryItems& items, std::int64_t nowMs, TAlarmsQuery& query,
                      std::string& error) {
    std::map<std::string, std::string> named;
    if (!Named(items, {"site", "since", "limit"}, named, error)) return false;
    query = {};
    if (named.count("site")) query.site = named["site"];
    if (!Moment(named, "since", nowMs, false, query.sinceMs, error)) return false;
    // With since= the journal may run to its full cap, without it only to the recent part; limit=
    // then narrows either one within 1 to kMaxJournalLines.
    query.limit = named.count("since") ? kMaxJournalLines : kRecentJournal;
    return Limit(named, kMaxJournalLines, query.limit, error);
}

bool ParseValuesQuery(const TQueryItems& items, std::int64_t nowMs, TValuesQuery& query,
                      std::string& error) {
    std::map<std::string, std::string> named;
    if (!Named(items, {"site", "device", "parameter", "from", "to", "limit"}, named, error))
        return false;
    query = {};
    query.limit = kMaxValueRows;
    // limit= is checked before the required names, so a bad limit is the error reported even when
    // site= is missing as well.
    if (!Limit(named, kMaxValueRows, query.limit, error)) return false;
    for (const auto& [key, into] :
         {std::pair{"site", &query.site}, std::pair{"device", &query.device},
          std::pair{"parameter", &query.parameter}}) {
        const auto it = named.find(key);
        if (it == named.end() || it->second.empty()) {
            error = "values needs site=, device= and parameter=";
            return false;
        }
        *into = it->second;
    }
    if (!Moment(named, "from", nowMs, false, query.fromMs, error) ||
        !Moment(named, "to", nowMs, true, query.toMs, error))
        return false;
    // Equal from= and to= are allowed; only a reversed range is refused.
    if (query.fromMs > query.toMs) {
        error = "from= is after to=";
        return false;
    }
    return true;
}

// Checks an operator's change against the shape of its operation and builds the command object,
// "command" plus the accepted keys; when it returns false, `request` may hold a partly built
// object.
bool ParseOperation(std::string_view operation, std::string_view body, nlohmann::json& request,
                    std::string& error) {
    struct TShape {
        const char* operation;
        // The keys it takes besides "comment"; one of `either` is needed.
        std::vector<const char*> keys;
        std::vector<const char*> either;
    };
    static const TShape kShapes[] = {
        {"ack", {"alarm", "site"}, {"alarm", "site"}},
        {"shelve", {"alarm", "duration", "seconds"}, {"duration", "seconds"}},
        {"unshelve", {"alarm"}, {"alarm"}},
        {"out-of-service", {"site", "on"}, {"on"}},
        {"call", {"site"}, {"site"}},
        {"lend", {"site", "seconds"}, {"seconds"}},
        {"renew", {"site", "lease", "seconds"}, {"seconds"}},
        {"return", {"site", "lease"}, {"lease"}},
    };
    // The operation is looked up before the body is parsed, so an unknown operation with a broken
    // body reports the operation.
    const auto shape =
        std::find_if(std::begin(kShapes), std::end(kShapes),
                     [&operation](const TShape& s) { return operation == s.operation; });
    if (shape == std::end(kShapes)) {
        error = "no operation " + std::string(operation.substr(0, 40));
        return false;
    }
    const std::string name(operation);
    nlohmann::json given;
    try {
        given = nlohmann::json::parse(body);
    } catch (const nlohmann::json::exception&) {
        error = "the body is not JSON";
        return false;
    }
    if (!given.is_object()) {
        error = "the body of " + name + " is not a JSON object";
        return false;
    }
    request = {{"command", name}};
    std::string keys;
    for (const char* k : shape->keys)
        keys += std::string(keys.empty() ? "" : ", ") + k;
    // Counts the keys found in `either`; exactly one is needed, so ack with both alarm and site,
    // or shelve with both duration and seconds, fails at the final check.
    int either = 0;
    for (const auto& [key, value] : given.items()) {
        if (key == "comment") {
            if (!value.is_string()) {
                error = "comment is not a text";
                return false;
            }
            request["comment"] = value;
            continue;
        }
        if (std::none_of(shape->keys.begin(), shape->keys.end(),
                         [&key = key](const char* k) { return key == k; })) {
            error = name + " takes no " + key.substr(0, 40) + " (it takes " + keys + ", comment)";
            return false;
        }
        if (std::any_of(shape->either.begin(), shape->either.end(),
                        [&key = key](const char* k) { return key == k; }))
            ++either;
        if (key == "on") {
            if (!value.is_boolean()) {
                error = "on is not true or false";
                return false;
            }
            request["on"] = value;
        } else if (key == "seconds") {
            // seconds is capped at a year for every operation that takes it, lend and renew
            // included, not only shelve.
            if (!value.is_number_integer() || value.get<std::int64_t>() <= 0 ||
                value.get<std::int64_t>() > kMaxShelveSeconds) {
                error =
                    "seconds is not a whole number from 1 to " + std::to_string(kMaxShelveSeconds);
                return false;
            }
            request["seconds"] = value.get<std::int64_t>();
        } else if (key == "duration") {
            const auto seconds = value.is_string()
                                     ? ParseDuration(value.get<std::string>(), kMaxShelveSeconds)
                                     : std::nullopt;
            if (!seconds) {
                error = "duration is not a duration of a year at most such as \"30m\", \"1h30m\" "
                        "or \"2d\"";
                return false;
            }
            // duration is stored under "seconds", so the service sees one form whichever one the
            // client sent.
            request["seconds"] = *seconds;
        } else {
            // Each remaining key (alarm, site, lease) must be a non-empty text.
            if (!value.is_string() || value.get<std::string>().empty()) {
                error = key + " is not a name";
                return false;
            }
            request[key] = value;
        }
    }
    // `either` alone does not cover the keys needed beside it: shelve needs alarm with its
    // duration, and renew needs site and lease with seconds; these flags check those.
    const bool needsAlarm = name == "shelve" || name == "unshelve";
    const bool needsSite = name == "out-of-service" || name == "call" || name == "lend" ||
                           name == "renew" || name == "return";
    const bool needsLease = name == "renew" || name == "return";
    if (either != 1 || (needsAlarm && !request.contains("alarm")) ||
        (needsSite && !request.contains("site")) || (needsLease && !request.contains("lease"))) {
        // One message per operation names everything it needs, whichever part was absent.
        static const std::map<std::string, std::string> kNeeds = {
            {"ack", "either alarm or site"},
            {"shelve", "alarm and either duration or seconds"},
            {"unshelve", "alarm"},
            {"out-of-service", "site and on"},
            {"call", "site"},
            {"lend", "site and seconds"},
            {"renew", "site, lease and seconds"},
            {"return", "site and lease"}};
        error = name + " needs " + kNeeds.at(name);
        return false;
    }
    return true;
}
