// SPDX-License-Identifier: GPL-3.0-or-later
// GET /api/v1/parameters?site=NAME: one site as its latest scan left it,
// for a check that judges the site without a session of its own:
//
//   {"site": "north", "up": true,
//    "last_contact": "2026-01-02T03:04:05.678Z", "last_contact_ms": 1767323045678,
//    "devices": [
//      {"address": 2, "title": "SS200", "state": 128, "fault": true,
//       "fault_text": "ALR", "answered": true,
//       "parameters": [
//         {"index": 0, "name": "Mains Voltage L1", "unit": "V", "value": 230.5,
//          "low": 207, "high": 253, "watched": true, "outside": false,
//          "priority": "high"}]}]}
//
// "up" is null until the service has reached the site or found it
// unreachable. "value", "low" and "high" are the displayed values as
// numbers; "outside" is the device's own judgement of its limits (at or
// above "high" is outside); "priority" is how it is raised when outside,
// "high" (an alarm) or "warning". An unwatched parameter is never outside.
#pragma once

#include "ServiceJson.h"
#include "ServiceSnapshot.h"

TJson SiteParametersJson(const TSiteSnapshot& site);
