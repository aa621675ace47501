// SPDX-License-Identifier: GPL-3.0-or-later
#include "SiteParameters.h"

#include <cmath>

TJson SiteParametersJson(const TSiteSnapshot& site) {
    // "up" is null until site.judged is set, so a site not yet reached nor found unreachable is
    // told apart from one that is down.
    TJson document{{"site", site.name}, {"up", site.judged ? TJson(site.up) : TJson(nullptr)}};
    // Seconds become rounded milliseconds, so 1767323045.678 becomes 1767323045678; 0 is passed
    // when there was no contact.
    PutTime(document, "last_contact",
            site.lastContact ? std::llround(*site.lastContact * 1000) : 0);
    TJson devices = TJson::array();
    for (const TDeviceSnapshot& d : site.devices) {
        TJson parameters = TJson::array();
        // "priority" is "high" when the parameter raises an alarm and "warning" otherwise;
        // "outside" carries the alarm flag.
        for (const TParameterSnapshot& p : d.parameters)
            parameters.push_back({{"index", p.index},
                                  {"name", p.name},
                                  {"unit", p.unit},
                                  {"value", p.value},
                                  {"low", p.low},
                                  {"high", p.high},
                                  {"watched", p.watched},
                                  {"outside", p.alarm},
                                  {"priority", p.raisesAlarm ? "high" : "warning"}});
        devices.push_back({{"address", d.address},
                           {"title", d.title},
                           {"state", d.state},
                           {"fault", d.fault},
                           {"fault_text", d.faultText},
                           {"answered", d.answered},
                           {"parameters", std::move(parameters)}});
    }
    document["devices"] = std::move(devices);
    return document;
}
