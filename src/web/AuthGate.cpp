// SPDX-License-Identifier: GPL-3.0-or-later
#include "AuthGate.h"

#include <QMessageAuthenticationCode>
#include <QRandomGenerator>
#include <algorithm>
#include <cmath>

namespace {

// Every byte is compared without an early exit, so the time depends only on the length. Different
// lengths return false at once.
bool SameInConstantTime(const QByteArray& a, const QByteArray& b) {
    if (a.size() != b.size()) return false;
    unsigned char differ = 0;
    for (qsizetype i = 0; i < a.size(); ++i)
        differ |= static_cast<unsigned char>(a[i] ^ b[i]);
    return differ == 0;
}

} // namespace

TAuthGate::TAuthGate(TUserPasswords users, TClock clock)
    : users_(std::move(users)), clock_(std::move(clock)), refilled_(clock_()) {
    key_.resize(32);
    // The 32-byte HMAC key comes from the system generator each time the gate is built.
    QRandomGenerator::system()->generate(key_.begin(), key_.end());
}

QByteArray TAuthGate::Digest(const std::string& password) const {
    return QMessageAuthenticationCode::hash(QByteArray::fromStdString(password), key_,
                                            QCryptographicHash::Sha256);
}

TAuthGate::TVerdict TAuthGate::Check(const std::string& user, const std::string& password) {
    const auto now = clock_();
    // The digest is computed before the lookup, for known and unknown users alike.
    const QByteArray digest = Digest(password);
    if (const auto it = verified_.find(user); it != verified_.end()) {
        if (now < it->second.until && SameInConstantTime(it->second.digest, digest))
            return {TAnswer::Yes, 0};
        // An expired entry is erased. An unexpired one that does not match stays, and the check
        // goes on to the bucket.
        if (now >= it->second.until) verified_.erase(it);
    }
    // Tokens refill by elapsed time over kRefill: 2.5 s gives 2.5 tokens, capped at kBurst. max(0)
    // ignores a clock that goes back.
    const double gained =
        std::chrono::duration<double>(now - refilled_) / std::chrono::duration<double>(kRefill);
    tokens_ = std::min<double>(kBurst, tokens_ + std::max(0.0, gained));
    refilled_ = now;
    if (tokens_ < 1) {
        // For example, 0.3 tokens leaves 0.7 s to wait, which rounds up to 1; the answer is never
        // under 1.
        const double wait = (1 - tokens_) * std::chrono::duration<double>(kRefill).count();
        return {TAnswer::Later, std::max(1, static_cast<int>(std::ceil(wait)))};
    }
    if (users_.Check(user, password)) {
        // A success remembers the digest for kRemember and keeps its token.
        verified_[user] = {digest, now + kRemember};
        return {TAnswer::Yes, 0};
    }
    // Only a failed bcrypt check spends a token.
    tokens_ -= 1;
    return {TAnswer::No, 0};
}
