// SPDX-License-Identifier: GPL-3.0-or-later
// Sites whose line the service has lent to an operator's window: who has
// it, under which lease and until when. While a site is lent its worker is
// gone and its port free; the service takes the line back when the lease
// is returned or runs out (the window that held it died). Plain data with
// the clock passed in.
#pragma once

#include "Readings.h"

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <vector>

// A lent site's state in the service's documents.
inline constexpr char kOperatorSession[] = "operator-session";

struct TLease {
    std::string site;
    std::string user;
    // What the borrower names the lease by when renewing or returning it.
    std::string token;
    TWallTime until{};
};

class TLineLending {
public:
    // A window renews well within this; a longer lease would keep a site
    // unsupervised long after its window is gone.
    static constexpr std::chrono::seconds kLongestLease{3600};

    // Lends `site` to `user` for `lease` under `token`. Nothing, with why,
    // when the site is lent already (to anyone: a second window would take
    // the line from the first) or the lease is not 1 s to kLongestLease.
    std::optional<TLease> Lend(const std::string& site, const std::string& user,
                               std::chrono::seconds lease, const std::string& token, TWallTime now,
                               std::string& error);
    // The lease `token` of `site` runs `lease` from `now`. False with why
    // for a site not lent under that token (it ran out, or another's).
    bool Renew(const std::string& site, const std::string& token, std::chrono::seconds lease,
               TWallTime now, std::string& error);
    // Ends the lease `token` of `site`.
    bool Return(const std::string& site, const std::string& token, std::string& error);
    // Ends every lease that has run out by `now`; their sites.
    std::vector<std::string> Expire(TWallTime now);

    const TLease* Find(const std::string& site) const;

private:
    bool Check(std::chrono::seconds lease, std::string& error) const;
    TLease* Held(const std::string& site, const std::string& token, std::string& error);

    std::map<std::string, TLease> leases_;
};
