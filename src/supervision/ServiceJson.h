// SPDX-License-Identifier: GPL-3.0-or-later
// The service's state as JSON documents: the sites, the alarms, the
// journal and a parameter's logged values. The client's --json output and
// the HTTP API both come from here, so a script reads the same shapes from
// either. Texts go out as UTF-8: the store's texts of mixed origin through
// AsUtf8, a device's own 8-bit texts through the code page.
#pragma once

#include "ServiceConfig.h"
#include "ServiceStore.h"
#include "TextCodec.h"

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

// The documents keep their keys in the order they are written: the site
// before its state, the time before the value.
using TJson = nlohmann::ordered_json;

// UTC to the millisecond ("2026-01-02T03:04:05.678Z").
std::string UtcText(std::int64_t ms);
// A moment twice, as `key` in text and `key`_ms as a number; null for none
// (0 or less).
void PutTime(TJson& object, const std::string& key, std::int64_t ms);

// A site as the status lists show it.
struct TSiteSummary {
    std::string site;
    bool configured = false;
    std::optional<TSiteStatus> status;
    // Its alarms that are not normal, by priority (the site's own alarm,
    // out of service, is not counted).
    int high = 0;
    int warning = 0;
    bool outOfService = false;
};

// The configuration's sites in its order, then those it no longer names
// whose records the database still holds.
std::vector<TSiteSummary> SummariseSites(const TServiceConfig& config,
                                         const std::vector<TSiteStatus>& statuses,
                                         const std::vector<TStoredAlarm>& alarms);

TJson SiteJson(const TSiteSummary& site, const TTextCodec& codec);

// What the journal tells of an alarm's latest raise: when it came, with
// the value that raised it and the limit it crossed, when and by whom it
// was acknowledged, and when it returned. Zero times for none.
struct TAlarmHistory {
    std::int64_t raisedMs = 0;
    std::optional<double> value;
    std::optional<double> limit;
    std::int64_t acknowledgedMs = 0;
    std::string acknowledgedBy;
    std::string comment;
    std::int64_t returnedMs = 0;
};
// `lines`: the alarm's journal lines, oldest first. A raise starts the
// story again, so an acknowledgement of an earlier raise is not shown as
// this one's.
TAlarmHistory AlarmHistoryOf(const std::vector<TJournalEntry>& lines);

// `history` and `name` (its parameter, or any of its device's for a
// device's alarm) add the times, the names and the value and limit in the
// parameter's units; without them those fields are null.
TJson AlarmJson(const TStoredAlarm& alarm, const TTextCodec& codec,
                const TAlarmHistory* history = nullptr, const TParameterName* name = nullptr);
// The alarms that are not normal, of `site` (empty: of every site), each
// with its history and names; none with the store's error when it cannot
// be read.
std::optional<TJson> StandingAlarmsJson(TServiceStore& store, const std::string& site,
                                        const TTextCodec& codec);
TJson JournalJson(const TJournalEntry& entry, const TTextCodec& codec);
// The logged values of one parameter, with its names.
TJson ValuesJson(const TParameterName& parameter, const std::vector<TValueRow>& values,
                 const TTextCodec& codec);
// A logged value as the device shows it; "?" for anything the service
// could not have written.
std::string LoggedValueText(const TParameterName& parameter, double value);

// The parameter that `device` (an id, else a device's title) and
// `parameter` (an index, else a name) name among a site's `names`; nullptr
// with why in `error` when none, or more than one, fits.
const TParameterName* FindNamedParameter(const std::vector<TParameterName>& names,
                                         const std::string& site, const std::string& device,
                                         const std::string& parameter, const TTextCodec& codec,
                                         std::string& error);
