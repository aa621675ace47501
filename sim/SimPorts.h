// SPDX-License-Identifier: GPL-3.0-or-later
// Simulated sites as serial ports, for trying the program and for training
// without hardware: a port mapped to "sim:reference" (the shipped site) or
// "sim:PATH/TO/SITE.json" opens the site simulator in-process on a virtual
// line, reached over the kind of line the site file names. The site keeps
// running between opens, as a site on a real wire does.
#pragma once

#include "PortPaths.h"
#include "PosixSerial.h"
#include "SerialDevice.h"
#include "VirtualSerial.h"
#include "VirtualSite.h"

#include <map>
#include <memory>
#include <string>

inline constexpr char kSimPortPrefix[] = "sim:";

bool IsSimPortPath(const std::string& path);

// The simulated lines by port name; owns the sites on them.
class TSimPorts {
public:
    TSimPorts() = default;
    TSimPorts(const TSimPorts&) = delete;
    TSimPorts& operator=(const TSimPorts&) = delete;
    ~TSimPorts();

    // The program's end of the line of `portName`, whose site is described
    // by `path` ("sim:..."), started on first use. nullptr with the reason
    // in `error` when the site file cannot be used or the line is open.
    std::unique_ptr<ISerialDevice> Open(const std::string& portName, const std::string& path,
                                        std::string& error);

private:
    struct TLine {
        TVirtualNullModem line;
        // Declared after the line it talks on, so it stops first.
        std::unique_ptr<sim::TVirtualSite> site;
    };
    std::map<std::string, std::unique_ptr<TLine>> lines_;
};

// COMn through the INI file's PORTS: "sim:..." paths to simulated sites,
// every other path to the POSIX device.
class TSimAwareSerialProvider : public ISerialProvider {
public:
    explicit TSimAwareSerialProvider(TPortPaths paths);
    std::unique_ptr<ISerialDevice> Open(const std::string& portName) override;
    // Why the last open of a simulated port failed; empty otherwise.
    const std::string& LastError() const { return error_; }
    std::string Refusal() const override { return refusal_; }

private:
    TPortPaths paths_;
    TSimPorts sims_;
    TPosixSerialProvider devices_;
    std::string error_;
    std::string refusal_;
};

// One fixed line whatever port name is asked for: a device path, a serial
// device server's tcp:// or rfc2217:// address, or a simulated site's
// "sim:..." path. For the command-line client and the service, whose lines
// are named in their arguments or configuration rather than by COMn.
class TPathSerialProvider : public ISerialProvider {
public:
    // `modem`: the line ends in a modem, whose status lines matter.
    explicit TPathSerialProvider(std::string path, bool modem = false)
        : path_(std::move(path)), modem_(modem) {}

    std::unique_ptr<ISerialDevice> Open(const std::string& portName) override;
    const std::string& Path() const { return path_; }
    // Why the last open failed ("open /dev/ttyS9: No such file or directory").
    const std::string& LastError() const { return error_; }

private:
    std::string path_;
    bool modem_;
    std::string error_;
    TSimPorts sims_;
};
