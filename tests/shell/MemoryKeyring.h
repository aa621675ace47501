// SPDX-License-Identifier: GPL-3.0-or-later
// A keyring in memory for the window's tests: it answers at once, or with
// the refusal a test gives it, as a missing or locked keyring would.
#pragma once

#include "Keyring.h"

#include <QHash>

class TMemoryKeyring : public IKeyring {
public:
    void Read(const QString& account, TDone done) override {
        if (!refusal.isEmpty()) return done({false, {}, refusal});
        done({true, passwords.value(account), {}});
    }
    void Write(const QString& account, const QString& password, TDone done) override {
        if (!refusal.isEmpty()) return done({false, {}, refusal});
        passwords.insert(account, password);
        done({true, {}, {}});
    }

    QHash<QString, QString> passwords;
    // Non-empty: every call is refused with it.
    QString refusal;
};
