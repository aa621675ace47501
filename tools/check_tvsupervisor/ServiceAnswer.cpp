// SPDX-License-Identifier: GPL-3.0-or-later
#include "ServiceAnswer.h"

#include <cmath>
#include <cstdio>
#include <ctime>
#include <nlohmann/json.hpp>

namespace {

using json = nlohmann::json;

// A member of the document that is missing or of the wrong kind.
struct TShapeError {
    // The path to the offending member, such as devices[2].parameters[0].value, followed by what
    // is wrong with it.
    std::string what;
};

// Each accessor below throws TShapeError naming where, so the first missing or mistyped member
// aborts the whole read.
const json& Member(const json& object, const char* key, const std::string& where) {
    const auto it = object.find(key);
    if (it == object.end()) throw TShapeError{where + " has no \"" + key + "\""};
    return *it;
}

bool Flag(const json& object, const char* key, const std::string& where) {
    const json& v = Member(object, key, where);
    if (!v.is_boolean()) throw TShapeError{where + "." + key + " is not true or false"};
    return v.get<bool>();
}

std::string Text(const json& object, const char* key, const std::string& where) {
    const json& v = Member(object, key, where);
    if (!v.is_string()) throw TShapeError{where + "." + key + " is not a text"};
    return v.get<std::string>();
}

double Number(const json& object, const char* key, const std::string& where) {
    const json& v = Member(object, key, where);
    // The parser gives no NaN nor infinity; an integer too large for a
    // double still becomes a finite one.
    if (!v.is_number()) throw TShapeError{where + "." + key + " is not a number"};
    return v.get<double>();
}

const json& Array(const json& object, const char* key, const std::string& where) {
    const json& v = Member(object, key, where);
    if (!v.is_array()) throw TShapeError{where + "." + key + " is not a list"};
    return v;
}

// Only a non-negative integer up to 255 passes. A negative or fractional number, or 256, is
// refused before the cast could wrap it.
std::uint8_t Address(const json& device, const std::string& where) {
    const json& v = Member(device, "address", where);
    if (!v.is_number_unsigned() || v.get<std::uint64_t>() > 255)
        throw TShapeError{where + ".address is not a bus address from 0 to 255"};
    return static_cast<std::uint8_t>(v.get<std::uint64_t>());
}

// "last contact 2026-01-02 03:04 UTC", or that there has been none.
std::string LastContact(const json& document) {
    // A count that is missing, not an integer, or not positive reads as no contact. For example,
    // 1500 ms becomes second 1, with the fraction dropped.
    const auto it = document.find("last_contact_ms");
    if (it == document.end() || !it->is_number_integer() || it->get<std::int64_t>() <= 0)
        return "no contact since the service started";
    const auto seconds = static_cast<std::time_t>(it->get<std::int64_t>() / 1000);
    std::tm tm{};
    char text[64];
    // gmtime_r fails for a time it cannot convert, and strftime returns 0 when the text does not
    // fit; both give the out-of-range words.
    if (!gmtime_r(&seconds, &tm) ||
        !std::strftime(text, sizeof text, "last contact %Y-%m-%d %H:%M:%S UTC", &tm))
        return "last contact at a time out of range";
    return text;
}

// Checks the whole answer and fills health from the devices that match only, then turns the
// service's up flag into a verdict. The up flag must be a boolean or null, and a failing verdict
// wipes whatever readings and faults were gathered.
void Read(const json& document, std::optional<std::uint8_t> only, TSiteHealth& health) {
    if (!document.is_object()) throw TShapeError{"the answer is not a JSON object"};
    const json& up = Member(document, "up", "the answer");
    if (!up.is_boolean() && !up.is_null())
        throw TShapeError{"the answer.up is not true, false or null"};
    const json& devices = Array(document, "devices", "the answer");
    // The whole document is read before the site's state is judged: a
    // malformed answer is never taken for a verdict.
    bool found = false;
    // Every device and parameter is checked for shape before the address filter further down, so a
    // malformed device that the check does not ask about still rejects the answer.
    for (std::size_t i = 0; i < devices.size(); ++i) {
        const std::string where = "devices[" + std::to_string(i) + "]";
        const json& d = devices[i];
        if (!d.is_object()) throw TShapeError{where + " is not an object"};
        const std::uint8_t address = Address(d, where);
        const std::string title = Text(d, "title", where);
        const bool fault = Flag(d, "fault", where);
        const std::string faultText = Text(d, "fault_text", where);
        const bool answered = Flag(d, "answered", where);
        const json& parameters = Array(d, "parameters", where);
        std::vector<TCheckReading> readings;
        for (std::size_t k = 0; k < parameters.size(); ++k) {
            const std::string at = where + ".parameters[" + std::to_string(k) + "]";
            const json& p = parameters[k];
            if (!p.is_object()) throw TShapeError{at + " is not an object"};
            TCheckReading r;
            r.device = title;
            r.address = address;
            r.parameter = Text(p, "name", at);
            r.unit = Text(p, "unit", at);
            r.value = Number(p, "value", at);
            r.low = Number(p, "low", at);
            r.high = Number(p, "high", at);
            r.outside = Flag(p, "outside", at);
            const std::string priority = Text(p, "priority", at);
            if (priority != "high" && priority != "warning")
                throw TShapeError{at + ".priority is neither \"high\" nor \"warning\""};
            r.alarm = priority == "high";
            // Unwatched parameters are still checked for shape, then dropped.
            if (Flag(p, "watched", at)) readings.push_back(std::move(r));
        }
        if (only && address != *only) continue;
        found = true;
        // An empty fault_text still counts as a fault, reported with the word fault.
        if (fault)
            health.faults.push_back({title, address, faultText.empty() ? "fault" : faultText});
        // Its values are those of an earlier scan: they are not judged as
        // if they were read now.
        if (!answered) {
            health.faults.push_back({title, address, "did not answer"});
            continue;
        }
        for (TCheckReading& r : readings)
            health.readings.push_back(std::move(r));
    }
    // Clears what was gathered so that JudgeSite reports the failure alone; the failure is marked
    // critical unless the caller resets the flag.
    const auto fail = [&health](std::string why) {
        health.readings.clear();
        health.faults.clear();
        health.failure = std::move(why);
        health.failureCritical = true;
    };
    // The verdict is chosen in this order: a null up is unknown; a false up is critical, with the
    // last contact time; with up true, an empty device list or a missing asked-for device is
    // critical.
    if (up.is_null()) {
        // A service that has just started has not tried the line yet:
        // nothing is known of the site, which is not its failure.
        fail("the service has not reached the site yet");
        // Resets the critical flag that fail just set, which leaves this failure unknown.
        health.failureCritical = false;
    } else if (!up.get<bool>()) {
        fail("the site does not answer the service (" + LastContact(document) + ")");
    } else if (devices.empty()) {
        fail("no device answered");
    } else if (!found) {
        fail("no device at the address asked for");
    }
}

} // namespace

// Parses body without exceptions, so invalid JSON yields a discarded value rather than a throw. On
// a shape error, error is set and false is returned, and health may already hold entries added for
// devices read before the throw.
bool ReadServiceAnswer(std::string_view body, std::optional<std::uint8_t> device,
                       TSiteHealth& health, std::string& error) {
    const json document = json::parse(body, nullptr, false);
    if (document.is_discarded()) {
        error = "the service's answer is not JSON";
        return false;
    }
    try {
        Read(document, device, health);
    } catch (const TShapeError& e) {
        error = "the service's answer is not understood: " + e.what;
        return false;
    }
    return true;
}
