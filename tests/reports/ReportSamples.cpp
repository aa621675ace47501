// SPDX-License-Identifier: GPL-3.0-or-later
// Writes the connection window's composite for the last session of a
// session history, for the pictures in docs/: the history list holds one
// entry per parameter of the first device behind the hub, as a history
// request to it would list them.
#include "LANSession.h"
#include "ReportPrinter.h"
#include "Reports.h"

#include <QGuiApplication>
#include <iostream>

int main(int argc, char** argv) {
    if (argc != 3) {
        std::cerr << "usage: report_samples HISTORY.sdb OUT.pdf\n";
        return 2;
    }
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    TObjectsList devices;
    TLANSessionList sessions(&devices, argv[1]);
    sessions.Select(sessions.Count() - 1);
    sessions.LoadDevices();
    std::vector<THistoryListRow> rows;
    for (int i = 0; i < devices.Count() && rows.empty(); ++i) {
        const TLANObject& hub = *devices.GetDevice(i);
        if (hub.Children().Count() == 0) continue;
        const TLANObject& d = *hub.Children().GetDevice(0);
        for (int p = 0; p < d.Parameters().ItemCount(); ++p) {
            const TParameterRow r = d.Parameters().RowAt(p);
            rows.push_back({std::to_string(p + 1), sessions.GetDateBegin(), d.Title(), r.name,
                            FormatValue(r.format, static_cast<std::uint32_t>(r.value)), r.dim,
                            std::to_string(r.state), "0"});
        }
    }
    const TReportDocument doc = ConnectionDocument(sessions.GetDateBegin(), sessions.GetSiteName(),
                                                   devices, rows, PrintDateTimeText());
    sessions.Close();
    std::string error;
    if (!WritePdf(argv[2], TPaper::A4, doc, error)) {
        std::cerr << error << '\n';
        return 1;
    }
    return 0;
}
