// SPDX-License-Identifier: GPL-3.0-or-later
// The users' passwords checked at a pace the service can afford. A bcrypt
// run takes tens of milliseconds of the thread that serves the API and
// watches the sites, so a stream of wrong passwords could stall both:
//
// - credentials verified lately are recognised again without bcrypt, by a
//   keyed SHA-256 digest of the password kept for a few minutes (one per
//   user, so the memory is bounded by the users configured);
// - any other check spends a token of a bucket that refills at a steady
//   rate, and only a failed one keeps it spent. An empty bucket answers
//   "later" with the seconds until the next token, without running bcrypt.
//
// The bucket is the service's, not a client's: many clients at once wear it
// down as one would, and the users verified lately pass meanwhile.
#pragma once

#include "Password.h"

#include <QByteArray>
#include <chrono>
#include <functional>
#include <map>
#include <string>

class TAuthGate {
public:
    using TClock = std::function<std::chrono::steady_clock::time_point()>;
    // Failed checks in a row before the gate slows them down, and the pace
    // after that.
    static constexpr int kBurst = 10;
    static constexpr std::chrono::milliseconds kRefill{1000};
    // How long a verified password is recognised without bcrypt.
    static constexpr std::chrono::seconds kRemember{300};

    enum class TAnswer { Yes, No, Later };
    struct TVerdict {
        TAnswer answer = TAnswer::No;
        // For Later: whole seconds until a check may run again.
        int retryAfterSeconds = 0;
    };

    explicit TAuthGate(
        TUserPasswords users, TClock clock = [] { return std::chrono::steady_clock::now(); });

    bool Empty() const { return users_.Empty(); }
    TVerdict Check(const std::string& user, const std::string& password);

private:
    QByteArray Digest(const std::string& password) const;

    struct TVerified {
        QByteArray digest;
        std::chrono::steady_clock::time_point until;
    };

    TUserPasswords users_;
    TClock clock_;
    // A random key of this process: the digests kept say nothing outside it.
    QByteArray key_;
    double tokens_ = kBurst;
    std::chrono::steady_clock::time_point refilled_;
    std::map<std::string, TVerified> verified_;
};
