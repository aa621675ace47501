// SPDX-License-Identifier: GPL-3.0-or-later
// What the window asks of the port list, in one place: the probe of the
// enabled ports that fills the Connect drop-down.
#pragma once

#include <string>
#include <vector>

class TCommPort;
class TCommPortsList;

struct TConnectItem {
    std::string caption; // the port name and its kind: "COM1 RS485"
    TCommPort* port;     // borrowed from the port list
};

// Probes every entry of the enabled ports list that is marked enabled and
// has a port object, in list order; the ones found to be serial ports, each
// with its caption.
std::vector<TConnectItem> ProbeEnabledPorts(TCommPortsList& ports);
