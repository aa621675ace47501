// SPDX-License-Identifier: GPL-3.0-or-later
#include "PortsAdapter.h"

#include "PortsList.h"

std::vector<TConnectItem> ProbeEnabledPorts(TCommPortsList& ports) {
    std::vector<TConnectItem> items;
    TEnCOMList& enabled = ports.EnabledPorts();
    for (int i = 0; i < enabled.Count(); ++i) {
        // An entry whose mark is 0 is skipped before its port is touched, so disabled ports are
        // never probed.
        if (enabled.Mark(i) == 0) continue;
        const std::string name = enabled.Name(i);
        TCommPort* port = ports.FindPort(name);
        if (!port) continue;
        const TProbeResult found = port->Probe();
        // A port appears only when its probe finds a serial port and the list also counts the name
        // as one; failing either test drops it.
        if (!found.IsSerial || !ports.IsSerialPort(name)) continue;
        items.push_back({name + port->KindText(), port});
    }
    return items;
}
