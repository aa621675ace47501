// SPDX-License-Identifier: GPL-3.0-or-later
#include "LineLending.h"

// Both ends count as valid: 1 s and 3600 s pass, while 0 s, a negative count and 3601 s fail.
// `error` is written only when the lease is refused.
bool TLineLending::Check(std::chrono::seconds lease, std::string& error) const {
    if (lease.count() >= 1 && lease <= kLongestLease) return true;
    error = "a lease runs from 1 to " + std::to_string(kLongestLease.count()) + " seconds";
    return false;
}

std::optional<TLease> TLineLending::Lend(const std::string& site, const std::string& user,
                                         std::chrono::seconds lease, const std::string& token,
                                         TWallTime now, std::string& error) {
    if (!Check(lease, error)) return std::nullopt;
    // One that has run out is the next borrower's to take over, whether
    // or not the service's tick has seen it yet.
    if (const TLease* held = Find(site); held && held->until > now) {
        error = site + " is lent to " + held->user + " already";
        return std::nullopt;
    }
    // `operator[]` creates the entry for a new site and reuses the slot of one whose lease has run
    // out. The assignment then replaces the old borrower's user, token and end as a whole.
    TLease& l = leases_[site];
    l = {site, user, token, now + lease};
    return l;
}

TLease* TLineLending::Held(const std::string& site, const std::string& token, std::string& error) {
    const auto it = leases_.find(site);
    // `until` is not looked at here, so a lease that has run out but is still in the map matches
    // its token. `Renew` therefore checks the time itself, while `Return` accepts such a lease and
    // frees the site before `Expire` would.
    if (it == leases_.end() || it->second.token != token) {
        error = site + " is not lent under that lease (it may have run out)";
        return nullptr;
    }
    return &it->second;
}

bool TLineLending::Renew(const std::string& site, const std::string& token,
                         std::chrono::seconds lease, TWallTime now, std::string& error) {
    if (!Check(lease, error)) return false;
    TLease* l = Held(site, token, error);
    // A lease that has run out is the service's again, even before its
    // tick has taken the line back.
    if (l && l->until <= now) {
        error = site + "'s lease has run out";
        return false;
    }
    // The new end runs from `now`, not from the old end. Renewing a 600 s lease 100 s in, for
    // another 600 s, ends it at now + 600, not 500 s later.
    if (l) l->until = now + lease;
    return l != nullptr;
}

bool TLineLending::Return(const std::string& site, const std::string& token, std::string& error) {
    if (!Held(site, token, error)) return false;
    leases_.erase(site);
    return true;
}

std::vector<std::string> TLineLending::Expire(TWallTime now) {
    std::vector<std::string> sites;
    // `erase` hands back the following iterator, so entries can be removed while walking. The
    // sites come back in the map's name order.
    for (auto it = leases_.begin(); it != leases_.end();) {
        if (it->second.until <= now) {
            sites.push_back(it->first);
            it = leases_.erase(it);
        } else {
            ++it;
        }
    }
    return sites;
}

// The pointer points into the map and stays valid until `Return` or `Expire` erases that site. It
// may point at a lease whose `until` has already passed.
const TLease* TLineLending::Find(const std::string& site) const {
    const auto it = leases_.find(site);
    return it == leases_.end() ? nullptr : &it->second;
}
