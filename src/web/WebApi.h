// SPDX-License-Identifier: GPL-3.0-or-later
// The HTTP API of the service, versioned under /api/v1, and /metrics:
//
//   GET  /api/v1/sites     each site: state, reason, last contact, alarms
//   GET  /api/v1/alarms    the alarms that stand and the recent journal
//                          (site=, since=, limit=)
//   GET  /api/v1/values    a parameter's logged values (site=, device=,
//                          parameter=, from=, to=, limit=) and its limits
//   GET  /api/v1/parameters  a site's devices and values as its latest scan
//                          left them (site=), see SiteParameters.h
//   POST /api/v1/ack, shelve, unshelve, out-of-service, call
//                          the operator's changes, with a JSON body
//
// Reading is open to whoever reaches the endpoint, and bounded: the
// journal and the values answer at most their limit= and say whether they
// left any out. A change needs a user of the web configuration with the
// right password (checked through TAuthGate); without a web
// configuration nobody may change anything over HTTP, and the service's
// local socket is the way. The documents are those of the client's --json.
#pragma once

#include "AuthGate.h"
#include "HttpServer.h"
#include "Password.h"
#include "ServiceConfig.h"
#include "TextCodec.h"

#include <cstdint>
#include <functional>
#include <string>

class TSupervisor;

class TWebApi {
public:
    // `web`: whether there is a web configuration; `users` its users.
    TWebApi(TSupervisor& supervisor, TServiceConfig config, bool web, TUserPasswords users,
            std::function<std::int64_t()> nowMs);

    // The text of /metrics; without it, /metrics is not found.
    void SetMetrics(std::function<std::string()> metrics) { metrics_ = std::move(metrics); }

    THttpResponse Serve(const THttpRequest& request);

private:
    THttpResponse Sites(const std::string& query);
    THttpResponse Alarms(const std::string& query);
    THttpResponse Values(const std::string& query);
    THttpResponse Parameters(const std::string& query);
    THttpResponse Change(const std::string& operation, const THttpRequest& request);
    bool KnownSite(const std::string& site);
    // A read of the store failed: 500, with the store's reason.
    THttpResponse StoreFailure();

    TSupervisor& supervisor_;
    TServiceConfig config_;
    bool web_;
    TAuthGate gate_;
    std::function<std::int64_t()> nowMs_;
    std::function<std::string()> metrics_;
    TTextCodec codec_;
};
