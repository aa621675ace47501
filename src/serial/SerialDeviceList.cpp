// SPDX-License-Identifier: GPL-3.0-or-later
#include "SerialDeviceList.h"

#include "IniFile.h"
#include "NetSerial.h"
#include "PortPaths.h"

#include <QSerialPortInfo>
#include <algorithm>
#include <filesystem>
#include <system_error>

namespace {

// Each COM name maps to a path or address under this section, keyed "COM" plus its number.
constexpr char kSection[] = "PORTS";

// The file a path leads to; the path itself when it leads nowhere (a device
// not plugged in, an address).
std::string Resolved(const std::string& path) {
    // canonical follows symlinks, so a by-id link and the device it points to compare equal.
    // Addresses and missing devices compare by their text.
    if (path.empty() || IsNetAddress(path)) return path;
    std::error_code ec;
    const auto real = std::filesystem::canonical(path, ec);
    return ec ? path : real.string();
}

std::string ComName(int n) {
    return "COM" + std::to_string(n);
}

constexpr char kSimulatedPrefix[] = "sim:";

std::string EntryDescription(const std::string& entry) {
    if (IsNetAddress(entry)) return "serial device server";
    if (entry.rfind(kSimulatedPrefix, 0) == 0) return "simulated site";
    return "not present";
}

// Empty parts are skipped. A path "/dev/ttyUSB0" with only a description "D" and a serial number
// "S" gives "/dev/ttyUSB0: D, S".
std::string DescribeDevice(const TSerialDeviceInfo& d) {
    std::string text = d.path;
    const char* separator = ": ";
    for (const std::string* part : {&d.description, &d.manufacturer, &d.serialNumber}) {
        if (part->empty()) continue;
        text += separator + *part;
        separator = ", ";
    }
    return text;
}

} // namespace

std::string ByIdPathOf(const std::string& devicePath, const std::string& byIdFolder) {
    std::error_code ec;
    const std::string device = Resolved(devicePath);
    std::vector<std::string> links;
    // A missing or unreadable folder sets ec and yields no links, so an empty string is returned.
    for (const auto& entry : std::filesystem::directory_iterator(byIdFolder, ec))
        if (Resolved(entry.path().string()) == device) links.push_back(entry.path().string());
    // Several links (one per USB interface name) are rare; the first by name
    // is the same every time.
    std::sort(links.begin(), links.end());
    return links.empty() ? std::string() : links.front();
}

std::vector<TSerialDeviceInfo> ListSerialDevices(const std::string& byIdFolder) {
    std::vector<TSerialDeviceInfo> devices;
    for (const QSerialPortInfo& info : QSerialPortInfo::availablePorts()) {
        TSerialDeviceInfo d;
        d.path = info.systemLocation().toStdString();
        d.byIdPath = ByIdPathOf(d.path, byIdFolder);
        d.description = info.description().toStdString();
        d.manufacturer = info.manufacturer().toStdString();
        d.serialNumber = info.serialNumber().toStdString();
        devices.push_back(std::move(d));
    }
    // Sorted by path, so the listing order is the same on every call.
    std::sort(devices.begin(), devices.end(),
              [](const auto& a, const auto& b) { return a.path < b.path; });
    return devices;
}

std::string TPortsMapping::PathOf(const std::string& comName) const {
    const int n = ComPortNumber(comName);
    // A name that is not a valid COM name, and a COM name with no entry, both give an empty
    // string.
    return n == 0 ? std::string() : ini_.ReadString(kSection, ComName(n), {});
}

std::string TPortsMapping::ComNameFor(const std::string& path) const {
    const std::string wanted = Resolved(path);
    // Compares the raw text first, then the resolved file. The lowest matching number wins.
    for (int n = 1; n <= kMaxComPort; ++n) {
        const std::string entry = ini_.ReadString(kSection, ComName(n), {});
        if (!entry.empty() && (entry == path || Resolved(entry) == wanted)) return ComName(n);
    }
    return {};
}

bool TPortsMapping::Map(const std::string& comName, const std::string& path, std::string* error) {
    const int n = ComPortNumber(comName);
    if (n == 0) {
        if (error) *error = "\"" + comName + "\" is not COM1 .. COM15";
        return false;
    }
    if (IsNetAddress(path)) {
        if (!ParseNetAddress(path, error)) return false;
    } else if (path.empty() || path[0] != '/') {
        if (error) *error = "\"" + path + "\" is neither a device path nor tcp:// or rfc2217://";
        return false;
    }
    // Deletes every COM name already mapped to the same device, itself included, until none is
    // left. One device therefore ends up under one name, written right after.
    for (std::string other = ComNameFor(path); !other.empty(); other = ComNameFor(path))
        ini_.DeleteKey(kSection, other);
    ini_.WriteString(kSection, ComName(n), path);
    return true;
}

void TPortsMapping::Unmap(const std::string& comName) {
    const int n = ComPortNumber(comName);
    // An invalid name is ignored without an error.
    if (n != 0) ini_.DeleteKey(kSection, ComName(n));
}

std::vector<TPortListing> ListPorts(const std::vector<TSerialDeviceInfo>& devices,
                                    const TPortsMapping& mapping) {
    std::vector<TPortListing> rows;
    // Indexed by COM number; slot 0 is unused.
    std::vector<bool> shown(kMaxComPort + 1, false);
    for (const auto& d : devices) {
        // Every present device gets a row, mapped or not; an unmapped one has an empty comName.
        TPortListing row{mapping.ComNameFor(d.path), d, true};
        if (!row.comName.empty())
            shown[static_cast<std::size_t>(ComPortNumber(row.comName))] = true;
        rows.push_back(std::move(row));
    }
    // Mapped entries whose device is absent follow, in COM-number order, described from their
    // text.
    for (int n = 1; n <= kMaxComPort; ++n) {
        const std::string entry = mapping.PathOf(ComName(n));
        if (entry.empty() || shown[static_cast<std::size_t>(n)]) continue;
        TPortListing row;
        row.comName = ComName(n);
        row.device.path = entry;
        row.device.description = EntryDescription(entry);
        rows.push_back(std::move(row));
    }
    return rows;
}

std::string DescribeComPort(const std::string& comName, const std::vector<TPortListing>& listing) {
    const int n = ComPortNumber(comName);
    if (n == 0) return {};
    for (const TPortListing& row : listing)
        if (ComPortNumber(row.comName) == n) return DescribeDevice(row.device);
    // Falls back to an unmapped present device at the traditional path: COM1 looks for
    // "/dev/ttyS0", COM3 for "/dev/ttyS2".
    const std::string fallback = "/dev/ttyS" + std::to_string(n - 1);
    for (const TPortListing& row : listing)
        if (row.comName.empty() && row.device.path == fallback) return DescribeDevice(row.device);
    return fallback + ": " + EntryDescription(fallback);
}
