// SPDX-License-Identifier: GPL-3.0-or-later
// The four printed reports over the device model and the history list, and
// the two composite documents built from them. The reports copy what they
// print when they are made, so a document stays valid while the session
// goes on changing the device tree. Every text given to them or read from
// the model is a stored 8-bit text in the program's code page; they print
// it as such.
#pragma once

#include "ReportLayout.h"

#include <string>
#include <vector>

class TLANObject;
class TObjectsList;

// One row of the connection window's history list, as its eight columns.
struct THistoryListRow {
    std::string n, date, device, parameter, value, dim, state, devState;
};

// The printed alarm mark of a parameter: "<" below MIN, ">" above MAX (MAX
// itself is in range here, unlike the screen's state image), else empty.
// Texts that are not decimal numbers give no mark.
std::string ParameterMark(const std::string& value, const std::string& min, const std::string& max);

// The session header and the first device of `devices`, which becomes the
// list's current device.
std::unique_ptr<TReportForm> MakeSessionReport(const std::string& dateBegin,
                                               const std::string& siteName,
                                               const TObjectsList& devices);
// The device, then its child devices, numbered from 1.
std::unique_ptr<TReportForm> MakeDeviceListReport(const TLANObject& device);
// The device's announced parameters with their limits and marks.
std::unique_ptr<TReportForm> MakeParameterListReport(const TLANObject& device);
std::unique_ptr<TReportForm> MakeHistoryReport(std::vector<THistoryListRow> rows);

// The connection window's document: the session report, then the history.
TReportDocument ConnectionDocument(const std::string& dateBegin, const std::string& siteName,
                                   const TObjectsList& devices,
                                   std::vector<THistoryListRow> history,
                                   const std::string& printDate);

// The offline list's document: the session report, then for every device
// in tree order (each followed by its children; hubs skipped) its device
// list (the device and its children) and, when it announces parameters,
// its parameter list.
TReportDocument OfflineDocument(const std::string& dateBegin, const std::string& siteName,
                                const TObjectsList& devices, const std::string& printDate);

// The date and time a document is printed at, as its page footers show
// them: the program's one text of them, now.
std::string PrintDateTimeText();
