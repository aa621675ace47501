// SPDX-License-Identifier: GPL-3.0-or-later
// One copy of the program per user session. The first copy holds a lock
// file and listens on a local socket; a later copy finds the lock taken,
// asks the first to raise its window (on a desktop a silent exit would read
// as "nothing happened") and ends without a window of its own.
#pragma once

#include <QLocalServer>
#include <QLockFile>
#include <QObject>
#include <memory>

class TSingleInstance : public QObject {
    Q_OBJECT
public:
    // `key` names the program; `folder` holds the lock file (the user's
    // runtime folder in the program, a temporary one in tests).
    TSingleInstance(const QString& key, const QString& folder, QObject* parent = nullptr);
    ~TSingleInstance() override;

    // True for the first copy, which then serves raise requests. A later
    // copy gets false after it has asked the first one to show itself.
    bool Acquire();

signals:
    void RaiseRequested();

private:
    void AskFirstToRaise();

    QString serverName_;
    QLockFile lock_;
    std::unique_ptr<QLocalServer> server_;
};
