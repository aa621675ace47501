// SPDX-License-Identifier: GPL-3.0-or-later
// The endpoint's users and their bcrypt password hashes, checked the way
// that tells an asker nothing beyond yes or no: the hash is compared in
// constant time, and a name nobody has still costs one bcrypt run, so the
// time an answer takes does not tell which names exist.
#pragma once

#include <map>
#include <string>

// Whether `hash` is a bcrypt hash ($2a$, $2b$ or $2y$, a cost of 4 to 31,
// 53 characters of salt and hash).
bool IsBcryptHash(const std::string& hash);

class TUserPasswords {
public:
    TUserPasswords() = default;
    // `users`: name and bcrypt hash, each checked with IsBcryptHash.
    explicit TUserPasswords(std::map<std::string, std::string> users);

    bool Empty() const { return users_.empty(); }
    bool Check(const std::string& user, const std::string& password) const;

private:
    std::map<std::string, std::string> users_;
    // Hashed against for a name nobody has (DummyBcryptSetting), so the
    // miss costs what a hit would.
    std::string dummy_;
};

// A bcrypt hash of nobody's password with the highest cost among `users`
// (name and bcrypt hash); empty without users.
std::string DummyBcryptSetting(const std::map<std::string, std::string>& users);

// Whether `password` hashes to `hash` (a bcrypt hash, or any setting
// crypt takes); false when crypt refuses it.
bool CheckCryptHash(const std::string& password, const std::string& hash);
