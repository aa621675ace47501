// SPDX-License-Identifier: GPL-3.0-or-later
#include "WebApi.h"

#include "Metrics.h"
#include "ServiceJson.h"
#include "SiteParameters.h"
#include "Supervisor.h"
#include "WebRequest.h"

#include <algorithm>
#include <iterator>

namespace {

constexpr char kApi[] = "/api/v1/";

// The API's own documents keep their keys in the order written; the
// supervisor's answers come in its own JSON type.
template <class TDocument> THttpResponse Document(int status, const TDocument& document) {
    THttpResponse r;
    r.status = status;
    r.contentType = "application/json";
    // Indented by two spaces, with non-ASCII kept as is and invalid UTF-8 from device texts
    // replaced by U+FFFD rather than making dump throw; a line feed ends the body.
    r.body = document.dump(2, ' ', false, TDocument::error_handler_t::replace) + "\n";
    return r;
}

THttpResponse Refusal(int status, const std::string& why) {
    return Document(status, TJson{{"error", why}});
}

THttpResponse WrongMethod(const char* allow) {
    // The 405 names the allowed methods both in its body and in the Allow header.
    THttpResponse r = Refusal(405, std::string("this path takes ") + allow + " only");
    r.allow = allow;
    return r;
}

// HEAD is served like GET.
bool IsRead(const std::string& method) {
    return method == "GET" || method == "HEAD";
}

// The parameter's limits as its site's latest scan read them, for the
// lines of a trend; null before the service has scanned it.
TJson Limits(const TServiceSnapshot& snapshot, const TParameterName& parameter) {
    // A linear search matching site name, device id and parameter index; the first match wins.
    for (const TSiteSnapshot& site : snapshot.sites) {
        if (site.name != parameter.site) continue;
        for (const TDeviceSnapshot& d : site.devices) {
            if (d.id != parameter.device) continue;
            for (const TParameterSnapshot& p : d.parameters)
                if (p.index == parameter.parameter) return {{"low", p.low}, {"high", p.high}};
        }
    }
    return nullptr;
}

} // namespace

TWebApi::TWebApi(TSupervisor& supervisor, TServiceConfig config, bool web, TUserPasswords users,
                 std::function<std::int64_t()> nowMs)
    : supervisor_(supervisor), config_(std::move(config)), web_(web), gate_(std::move(users)),
      nowMs_(std::move(nowMs)) {}

THttpResponse TWebApi::Serve(const THttpRequest& request) {
    const std::string& path = request.path;
    // /metrics is served only when a metrics provider was set; otherwise the path falls through to
    // the 404 below.
    if (path == "/metrics" && metrics_) {
        if (!IsRead(request.method)) return WrongMethod("GET, HEAD");
        THttpResponse r;
        r.contentType = kMetricsContentType;
        try {
            r.body = metrics_();
        } catch (const std::exception& e) {
            // A scrape that finds the service stuck says so; the engine
            // counts the failed scrape.
            return Refusal(503, e.what());
        }
        return r;
    }
    // Error texts quote at most 200 characters of the path.
    if (path.rfind(kApi, 0) != 0) return Refusal(404, "nothing is at " + path.substr(0, 200));
    // std::size(kApi) counts the terminating NUL, hence the -1: /api/v1/sites leaves the name
    // sites.
    const std::string name = path.substr(std::size(kApi) - 1);
    // The method is checked only once the path is known, so an unknown path is 404 whatever its
    // method and a known one with a wrong method is 405.
    if (name == "sites" || name == "alarms" || name == "values" || name == "parameters") {
        if (!IsRead(request.method)) return WrongMethod("GET, HEAD");
        if (name == "sites") return Sites(request.query);
        if (name == "alarms") return Alarms(request.query);
        if (name == "parameters") return Parameters(request.query);
        return Values(request.query);
    }
    // Any name in kOperations is a change and takes POST only.
    if (std::find(std::begin(kOperations), std::end(kOperations), name) != std::end(kOperations)) {
        if (request.method != "POST") return WrongMethod("POST");
        return Change(name, request);
    }
    return Refusal(404, "nothing is at " + path.substr(0, 200));
}

bool TWebApi::KnownSite(const std::string& site) {
    // Configured sites answer without touching the store.
    if (std::any_of(config_.sites.begin(), config_.sites.end(),
                    [&site](const TSiteConfig& s) { return s.name == site; }))
        return true;
    // A site only the database still holds; one that cannot be read
    // leaves the configured sites.
    const auto statuses = supervisor_.Store().SiteStatuses();
    return statuses && std::any_of(statuses->begin(), statuses->end(),
                                   [&site](const TSiteStatus& s) { return s.site == site; });
}

THttpResponse TWebApi::Sites(const std::string& query) {
    TQueryItems items;
    std::string error;
    if (!ParseQueryString(query, items, error) || !ParseEmptyQuery(items, error))
        return Refusal(400, error);
    TServiceStore& store = supervisor_.Store();
    const auto statuses = store.SiteStatuses();
    // Alarms are read only when the statuses were; a failure of either ends in the 500 of
    // StoreFailure.
    const auto alarms = statuses ? store.Alarms() : std::nullopt;
    if (!alarms) return StoreFailure();
    TJson sites = TJson::array();
    for (const TSiteSummary& s : SummariseSites(config_, *statuses, *alarms))
        sites.push_back(SiteJson(s, codec_));
    return Document(200, TJson{{"sites", sites}});
}

THttpResponse TWebApi::Alarms(const std::string& query) {
    TQueryItems items;
    TAlarmsQuery q;
    std::string error;
    if (!ParseQueryString(query, items, error) || !ParseAlarmsQuery(items, nowMs_(), q, error))
        return Refusal(400, error);
    // An empty site means all sites and needs no check.
    if (!q.site.empty() && !KnownSite(q.site)) return Refusal(404, "no site is named " + q.site);
    TServiceStore& store = supervisor_.Store();
    TJournalFilter filter;
    filter.site = q.site;
    filter.fromMs = q.sinceMs;
    // One line more than asked tells whether older ones were left out.
    filter.limit = q.limit + 1;
    auto standing = StandingAlarmsJson(store, q.site, codec_);
    auto journal = standing ? store.Journal(filter) : std::nullopt;
    if (!journal) return StoreFailure();
    const bool truncated = journal->size() > static_cast<std::size_t>(q.limit);
    // With limit 100 and 101 entries back, truncated is true and the first entry is dropped,
    // leaving 100.
    if (truncated) journal->erase(journal->begin());
    TJson document{{"alarms", std::move(*standing)}, {"journal", TJson::array()}};
    for (const TJournalEntry& e : *journal)
        document["journal"].push_back(JournalJson(e, codec_));
    document["truncated"] = truncated;
    return Document(200, document);
}

THttpResponse TWebApi::Values(const std::string& query) {
    TQueryItems items;
    TValuesQuery q;
    std::string error;
    if (!ParseQueryString(query, items, error) || !ParseValuesQuery(items, nowMs_(), q, error))
        return Refusal(400, error);
    TServiceStore& store = supervisor_.Store();
    const auto stored = store.ParameterNames(q.site);
    if (!stored) return StoreFailure();
    const std::vector<TParameterName>& names = *stored;
    // No stored names means either the site is unknown or it is configured but not discovered yet;
    // KnownSite tells the two 404s apart.
    if (names.empty()) {
        return Refusal(404, KnownSite(q.site) ? "the devices of " + q.site +
                                                    " are not known yet: the service has not "
                                                    "discovered them"
                                              : "no site is named " + q.site);
    }
    const TParameterName* parameter =
        FindNamedParameter(names, q.site, q.device, q.parameter, codec_, error);
    if (!parameter) return Refusal(404, error);
    // One value more than asked tells whether later ones were left out.
    auto values = store.Values(parameter->site, parameter->device, parameter->parameter, q.fromMs,
                               q.toMs, q.limit + 1);
    if (!values) return StoreFailure();
    const bool truncated = values->size() > static_cast<std::size_t>(q.limit);
    // Here the extra value is the last one: limit 50 and 51 values back leave 50, with truncated
    // true.
    if (truncated) values->pop_back();
    TJson document = ValuesJson(*parameter, *values, codec_);
    document["truncated"] = truncated;
    // Limits come from the supervisor's latest snapshot, not the store, so they are null for a
    // parameter no current scan holds.
    document["limits"] = Limits(supervisor_.MetricsSnapshot(), *parameter);
    return Document(200, document);
}

THttpResponse TWebApi::Parameters(const std::string& query) {
    TQueryItems items;
    std::string site, error;
    if (!ParseQueryString(query, items, error) || !ParseSiteQuery(items, site, error))
        return Refusal(400, error);
    // Only the configured sites are watched; one the database alone still
    // holds has no latest scan.
    const std::optional<TSiteSnapshot> snapshot = supervisor_.SiteSnapshot(site);
    // A site the database holds but the configuration does not has no snapshot and is answered 404
    // here.
    if (!snapshot) return Refusal(404, "no site is named " + site);
    return Document(200, SiteParametersJson(*snapshot));
}

THttpResponse TWebApi::StoreFailure() {
    return Refusal(500, "the service's database cannot be read: " + supervisor_.Store().Error());
}

THttpResponse TWebApi::Change(const std::string& operation, const THttpRequest& request) {
    // The checks run in a fixed order: no web configuration, then no users, both 403, before any
    // credentials are looked at.
    if (!web_)
        return Refusal(403, "changes over HTTP need a web configuration with users "
                            "(web-config= in [service]); on the service's machine "
                            "tvsupervisor-cli makes them");
    if (gate_.Empty())
        return Refusal(403, "the web configuration has no basic_auth_users, so nobody may "
                            "change anything over HTTP");
    // Who asks is settled before what they ask is read: a stranger learns
    // nothing of the API from its errors.
    const TAuthGate::TVerdict verdict = request.hasCredentials
                                            ? gate_.Check(request.user, request.password)
                                            : TAuthGate::TVerdict{};
    // A request without credentials is never passed to gate_.Check and takes a default-constructed
    // verdict; Later answers 429 with the verdict's Retry-After seconds.
    if (verdict.answer == TAuthGate::TAnswer::Later) {
        THttpResponse r = Refusal(429, "too many wrong passwords lately; try again later");
        r.retryAfter = verdict.retryAfterSeconds;
        return r;
    }
    // Every answer other than Yes and Later is a 401 that asks for basic credentials.
    if (verdict.answer != TAuthGate::TAnswer::Yes) {
        THttpResponse r = Refusal(401, "a user and password of the web configuration are needed");
        r.askCredentials = true;
        return r;
    }
    nlohmann::json command;
    std::string error;
    // The body is parsed into a command only after the user is accepted; a malformed one is 400.
    if (!ParseOperation(operation, request.body, command, error)) return Refusal(400, error);
    // The accepted user name goes with the command to the supervisor.
    const nlohmann::json answer = supervisor_.Handle(command, request.user);
    const auto ok = answer.find("ok");
    // Done only when "ok" is present and the boolean true; a missing or non-boolean "ok" counts as
    // refused and gives 422.
    const bool done = ok != answer.end() && ok->is_boolean() && ok->get<bool>();
    // The request was understood; the service refused what it asked.
    return Document(done ? 200 : 422, answer);
}
