// SPDX-License-Identifier: GPL-3.0-or-later
// A session with the simulated reference site for the dialogs' tests, and
// the requests the site received as (destination, opcode, body in hex).
#pragma once

#include "MonitorHarness.h"

#include <QList>
#include <QString>
#include <QtTest>
#include <set>

struct TWire {
    int dest, opcode;
    QString body;
    bool operator==(const TWire&) const = default;
};
inline char* toString(const TWire& w) {
    return QTest::toString(
        QStringLiteral("to %1 op %2 [%3]").arg(w.dest).arg(w.opcode).arg(w.body));
}

class TDialogSession {
public:
    // Replies routed to the open dialog, as the connection window does.
    monitortest::TRecordedViews& views;

    explicit TDialogSession(monitortest::TRecordedViews& v, sim::TSiteConfig config) : views(v) {
        site_ = std::make_unique<sim::TVirtualSite>(
            provider_.Line("COM1").FarEnd(), sim::TLineKind::Bus, std::move(config),
            sim::TLineOptions{}, sim::TFaultSpec{}, trace_.Sink());
        monitor = std::make_unique<TLANMonitor>(views, &port_, devices);
        monitor->StartSession();
    }
    ~TDialogSession() {
        monitor.reset();
        site_.reset();
    }
    bool Discovered() {
        return monitortest::RunUntil(
            [&] { return monitortest::TreeComplete(devices, monitortest::kReferenceTree); });
    }
    // From now on Sent() counts.
    void Mark() { seen_ = trace_.With("in  ").size(); }
    // The requests with these opcodes since Mark().
    QList<TWire> Sent(const std::set<int>& opcodes) const {
        QList<TWire> out;
        const auto in = trace_.With("in  ");
        for (std::size_t i = seen_; i < in.size(); ++i) {
            const QString f = QString::fromStdString(in[i]);
            const int length = f.mid(8, 2).toInt(nullptr, 16);
            const TWire w{f.mid(2, 2).toInt(nullptr, 16), f.mid(10, 2).toInt(nullptr, 16),
                          f.mid(12, (length - 1) * 2)};
            if (opcodes.count(w.opcode)) out << w;
        }
        return out;
    }
    bool WaitForSent(const std::set<int>& opcodes, qsizetype n) const {
        using namespace std::chrono_literals;
        return monitortest::RunUntil([&] { return Sent(opcodes).size() >= n; }, 10s);
    }

    TObjectsList devices;
    std::unique_ptr<TLANMonitor> monitor;

private:
    TVirtualSerialProvider provider_;
    TPortMonitor portMonitor_{nullptr};
    TCommPort port_{"COM1", provider_, &portMonitor_, {1, 1, 1, 1}};
    sim::TTraceLog trace_;
    std::unique_ptr<sim::TVirtualSite> site_;
    std::size_t seen_ = 0;
};
