// SPDX-License-Identifier: GPL-3.0-or-later
// The serial devices present on this machine, for the enabled ports dialog
// and `tvsupervisor-cli ports`: listed through QSerialPortInfo (the line
// itself stays ours), each with its stable /dev/serial/by-id name, and the
// COM names the INI file's section "PORTS" gives them. The COM names stay
// the program's port names everywhere else; this is where a device meets
// one.
#pragma once

#include <string>
#include <vector>

class TIniFile;

inline constexpr char kSerialByIdFolder[] = "/dev/serial/by-id";

struct TSerialDeviceInfo {
    std::string path;     // "/dev/ttyUSB0"
    std::string byIdPath; // "/dev/serial/by-id/usb-FTDI_..._A5XK3RJT-if00-port0"; empty when none
    std::string description;
    std::string manufacturer;
    std::string serialNumber;
    // What a PORTS entry should name: the by-id link, which keeps leading to
    // the same adapter when devices are plugged in another order.
    const std::string& StablePath() const { return byIdPath.empty() ? path : byIdPath; }
};

// Every serial device the system knows, sorted by path.
std::vector<TSerialDeviceInfo> ListSerialDevices(const std::string& byIdFolder = kSerialByIdFolder);
// The link in `byIdFolder` that leads to `devicePath`; empty when none does.
std::string ByIdPathOf(const std::string& devicePath, const std::string& byIdFolder);

// The section "PORTS" of the INI file: COMn=PATH, where PATH is a device
// (any of its names) or a serial device server's address.
class TPortsMapping {
public:
    explicit TPortsMapping(TIniFile& ini) : ini_(ini) {}

    // The entry of a COM name; empty when it has none (COMn then is
    // /dev/ttyS(n-1)).
    std::string PathOf(const std::string& comName) const;
    // The COM name whose entry leads to the same device as `path` (links
    // resolved on both sides) or is the same address; empty when none.
    std::string ComNameFor(const std::string& path) const;
    // Writes COMn=path, taking the device away from any other COM name, so
    // one device has one name. False, with the reason, for a name that is
    // not COM1 .. COM15 or a path that is neither an absolute device path
    // nor a tcp:// or rfc2217:// address; nothing is changed then.
    bool Map(const std::string& comName, const std::string& path, std::string* error = nullptr);
    // Back to the default device.
    void Unmap(const std::string& comName);

private:
    TIniFile& ini_;
};

// One line of the port listing: a device of the machine with the COM name
// mapped to it, or a PORTS entry that names no device present (a serial
// device server, an adapter not plugged in), described as such.
struct TPortListing {
    std::string comName; // empty when no entry maps the device
    TSerialDeviceInfo device;
    bool present = false;
};

// The machine's devices in their order, then the other entries by COM number.
std::vector<TPortListing> ListPorts(const std::vector<TSerialDeviceInfo>& devices,
                                    const TPortsMapping& mapping);

// Where a COM name leads, in one line for the operator: the device and what
// the system says of it ("/dev/ttyUSB0: FT232R USB UART, FTDI, A5XK3RJT"),
// a serial device server or a simulated site, or that nothing is there. A
// COM name without an entry leads to its default device. Empty for a name
// that is no COM port.
std::string DescribeComPort(const std::string& comName, const std::vector<TPortListing>& listing);
