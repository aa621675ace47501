// SPDX-License-Identifier: GPL-3.0-or-later
#include "Password.h"

#include <crypt.h>
#include <memory>

namespace {

bool SameInConstantTime(const std::string& a, const std::string& b) {
    // The lengths of bcrypt hashes are public (all are 60); only their
    // bytes must not leak through an early end.
    if (a.size() != b.size()) return false;
    unsigned char differ = 0;
    for (std::size_t i = 0; i < a.size(); ++i)
        differ |= static_cast<unsigned char>(a[i] ^ b[i]);
    return differ == 0;
}

constexpr char kBase64[] = "./ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";

} // namespace

bool IsBcryptHash(const std::string& hash) {
    if (hash.size() != 60 || hash[0] != '$' || hash[1] != '2' || hash[3] != '$' || hash[6] != '$')
        return false;
    if (hash[2] != 'a' && hash[2] != 'b' && hash[2] != 'y') return false;
    if (hash[4] < '0' || hash[4] > '3' || hash[5] < '0' || hash[5] > '9') return false;
    const int cost = (hash[4] - '0') * 10 + (hash[5] - '0');
    if (cost < 4 || cost > 31) return false;
    return hash.find_first_not_of(kBase64, 7) == std::string::npos;
}

bool CheckCryptHash(const std::string& password, const std::string& hash) {
    // crypt_data is some 32 kB: too much for the stack of a handler.
    const auto data = std::make_unique<crypt_data>();
    const char* out =
        crypt_rn(password.c_str(), hash.c_str(), data.get(), static_cast<int>(sizeof(crypt_data)));
    // A password with a NUL byte would be cut short by crypt; it matches
    // nothing rather than its prefix.
    return out && password.find('\0') == std::string::npos && SameInConstantTime(out, hash);
}

std::string DummyBcryptSetting(const std::map<std::string, std::string>& users) {
    // The costliest user's setting: a name nobody has must not answer
    // sooner than the slowest name that exists.
    std::string setting;
    for (const auto& [user, hash] : users)
        if (setting.empty() || hash.compare(4, 2, setting, 4, 2) > 0) setting = hash.substr(0, 7);
    return setting.empty() ? setting
                           : setting + "tvsupervisordtvsupervOn05kx92wJKOOT5pK7tevxe05BwshdoW";
}

TUserPasswords::TUserPasswords(std::map<std::string, std::string> users)
    : users_(std::move(users)), dummy_(DummyBcryptSetting(users_)) {}

bool TUserPasswords::Check(const std::string& user, const std::string& password) const {
    const auto it = users_.find(user);
    if (it == users_.end()) {
        [[maybe_unused]] const bool spent = CheckCryptHash(password, dummy_);
        return false;
    }
    return CheckCryptHash(password, it->second);
}
