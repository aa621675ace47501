// SPDX-License-Identifier: GPL-3.0-or-later
// Keeps a site's trace lines for whoever reads them later: the site traces
// on its own thread, tests and tools read on theirs.
#pragma once

#include "LineFront.h"
#include "SimFrame.h"

#include <mutex>
#include <set>
#include <string>
#include <tuple>
#include <vector>

namespace sim {

class TTraceLog {
public:
    TTrace Sink() {
        return [this](Millis, const std::string& event) {
            std::lock_guard lock(mutex_);
            events_.push_back(event);
        };
    }
    // The events that start with `prefix` ("in  ", "at  ", "dial ",
    // "carrier down" ...), the prefix cut off, in the order they happened.
    std::vector<std::string> With(const std::string& prefix) const {
        std::lock_guard lock(mutex_);
        std::vector<std::string> out;
        for (const auto& e : events_)
            if (e.rfind(prefix, 0) == 0) out.push_back(e.substr(prefix.size()));
        return out;
    }

    // Every parameter value the site sent, before the line's faults, as
    // (device address, parameter index, raw value); a device behind a hub
    // by its own address.
    using TSentValue = std::tuple<std::uint8_t, std::uint8_t, std::uint16_t>;
    std::set<TSentValue> SentValues() const {
        std::set<TSentValue> out;
        for (const auto& hex : With("sent ")) {
            Bytes raw;
            for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
                raw.push_back(static_cast<std::uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
            const auto f = DecodeFrame(raw);
            if (!f || (f->opcode != 28 && f->opcode != 29)) continue;
            const bool child = f->opcode == 29;
            const std::size_t at = child ? 1 : 0;
            if (f->body.size() <= at) continue;
            const std::uint8_t device = child ? f->body[0] : f->src;
            for (std::size_t i = at + 1; i + 3 <= f->body.size(); i += 3)
                out.emplace(device, f->body[i],
                            static_cast<std::uint16_t>(f->body[i + 1] | (f->body[i + 2] << 8)));
        }
        return out;
    }

private:
    mutable std::mutex mutex_;
    std::vector<std::string> events_;
};

} // namespace sim
