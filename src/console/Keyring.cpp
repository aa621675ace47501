// SPDX-License-Identifier: GPL-3.0-or-later
#include "Keyring.h"

#include <QTimer>
#include <memory>
#include <qt6keychain/keychain.h>

namespace {

const QString kService = QStringLiteral("tvsupervisor");

// Runs `job`, answering `done` once: with the job's result, or with a
// time-out when a locked keyring's prompt (or a hung daemon) keeps it.
void Run(QKeychain::Job* job, int timeoutMs, IKeyring::TDone done,
         std::function<TKeyringAnswer(QKeychain::Job*)> result) {
    // Shared by the timer's handler and the job's handler, so whichever fires first answers and
    // the later one does nothing.
    auto answered = std::make_shared<bool>(false);
    // Parented to the job, the timer goes when the job is deleted; both handlers use the job as
    // context, so neither runs after that.
    auto* timer = new QTimer(job);
    timer->setSingleShot(true);
    QObject::connect(timer, &QTimer::timeout, job, [answered, done, timeoutMs] {
        if (*answered) return;
        *answered = true;
        // Seconds come from integer division: 10000 ms reads "10 s" and 1500 ms reads "1 s".
        done({false,
              {},
              QObject::tr("the desktop keyring did not answer within %1 s; it may be locked")
                  .arg(timeoutMs / 1000)});
    });
    QObject::connect(job, &QKeychain::Job::finished, job,
                     [answered, done, result](QKeychain::Job* j) {
                         if (*answered) return;
                         *answered = true;
                         done(result(j));
                     });
    // QtKeychain deletes the job after finished, and the timer goes with it.
    job->setAutoDelete(true);
    timer->start(timeoutMs);
    job->start();
}

// Tells a missing keyring apart from one that refused, each with QtKeychain's own text.
QString Why(QKeychain::Job* job) {
    if (job->error() == QKeychain::NoBackendAvailable)
        return QObject::tr("no desktop keyring is available (%1)").arg(job->errorString());
    return QObject::tr("the desktop keyring refused: %1").arg(job->errorString());
}

} // namespace

TDesktopKeyring::TDesktopKeyring(QObject* parent, int timeoutMs)
    : QObject(parent), timeoutMs_(timeoutMs) {}

void TDesktopKeyring::Read(const QString& account, TDone done) {
    auto* job = new QKeychain::ReadPasswordJob(kService, this);
    job->setKey(account);
    Run(job, timeoutMs_, std::move(done), [](QKeychain::Job* j) -> TKeyringAnswer {
        // A missing entry is not an error: the answer is ok with an empty password, as the header
        // promises for Read.
        if (j->error() == QKeychain::EntryNotFound) return {true, {}, {}};
        if (j->error() != QKeychain::NoError) return {false, {}, Why(j)};
        return {true, static_cast<QKeychain::ReadPasswordJob*>(j)->textData(), {}};
    });
}

void TDesktopKeyring::Write(const QString& account, const QString& password, TDone done) {
    auto* job = new QKeychain::WritePasswordJob(kService, this);
    job->setKey(account);
    job->setTextData(password);
    Run(job, timeoutMs_, std::move(done), [](QKeychain::Job* j) -> TKeyringAnswer {
        if (j->error() != QKeychain::NoError) return {false, {}, Why(j)};
        return {true, {}, {}};
    });
}

QString KeyringAccount(const QString& url, const QString& user) {
    return user + QStringLiteral(" at ") + url;
}
