// SPDX-License-Identifier: GPL-3.0-or-later
#include "SerialDeviceList.h"

#include "IniFile.h"
#include "TempFolder.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>

namespace {

namespace fs = std::filesystem;

// A folder standing in for /dev: two adapters, one with a by-id link.
class DeviceFolder : public ::testing::Test {
protected:
    // Empty files stand for the device nodes. The by-id link is relative and resolves from inside
    // by-id to ttyUSB0.
    void SetUp() override {
        ASSERT_FALSE(dev.Path().empty());
        std::ofstream{usb0};
        std::ofstream{acm0};
        fs::create_directory(byId);
        fs::create_symlink("../ttyUSB0", link);
    }
    TTempFolder dev;
    const std::string usb0 = dev.Path() + "/ttyUSB0";
    const std::string acm0 = dev.Path() + "/ttyACM0";
    const std::string byId = dev.Path() + "/by-id";
    const std::string link = byId + "/usb-FTDI_FT232R_USB_UART_A5XK3RJT-if00-port0";
    TIniFile ini;
    // Wraps ini and is declared after it, so it is built on the loaded settings.
    TPortsMapping mapping{ini};
};

TEST_F(DeviceFolder, ByIdLinkOfADevice) {
    // Either the device path or the link itself gives the link. A device with no link, or a
    // missing by-id folder, gives an empty string.
    EXPECT_EQ(ByIdPathOf(usb0, byId), link);
    EXPECT_EQ(ByIdPathOf(link, byId), link) << "any name of the device";
    EXPECT_EQ(ByIdPathOf(acm0, byId), "");
    EXPECT_EQ(ByIdPathOf(usb0, dev.Path() + "/none"), "");
}

TEST_F(DeviceFolder, OneDeviceOneComName) {
    ASSERT_TRUE(ini.LoadText("[PORTS]\nCOM3=" + link + "\nCOM3.Modem=1\n"));
    // COM3 is stored as the link, yet lookup by device path finds it because the link resolves to
    // that device.
    EXPECT_EQ(mapping.ComNameFor(usb0), "COM3") << "the link leads to the device";
    EXPECT_EQ(mapping.ComNameFor(acm0), "");

    // Lower-case com5 is accepted and stored as COM5. Mapping the device again moves it off COM3,
    // while other COM3 keys such as COM3.Modem stay.
    ASSERT_TRUE(mapping.Map("com5", usb0));
    EXPECT_EQ(mapping.PathOf("COM5"), usb0);
    EXPECT_EQ(mapping.PathOf("COM3"), "") << "taken away from its old name";
    EXPECT_TRUE(ini.ReadBool("PORTS", "COM3.Modem", false)) << "other keys stay";
    EXPECT_EQ(mapping.ComNameFor(link), "COM5");

    // A network URL is mapped and found again as plain text.
    ASSERT_TRUE(mapping.Map("COM7", "rfc2217://10.1.2.3:2001"));
    EXPECT_EQ(mapping.ComNameFor("rfc2217://10.1.2.3:2001"), "COM7");
    mapping.Unmap("COM7");
    EXPECT_EQ(mapping.PathOf("COM7"), "");
}

TEST_F(DeviceFolder, BadMappingsChangeNothing) {
    ASSERT_TRUE(ini.LoadText("[PORTS]\nCOM1=" + usb0 + "\n"));
    // Rejected cases: COM16, a name not of COMn form, a bare device name, an empty path, a tcp URL
    // with no port, and an rfc2217 URL with no host. Each returns false with an error text.
    const std::pair<const char*, std::string> bad[] = {
        {"COM16", acm0}, {"ttyUSB0", acm0},      {"COM2", "ttyACM0"},
        {"COM2", ""},    {"COM2", "tcp://host"}, {"COM2", "rfc2217://:1"},
    };
    for (const auto& [name, path] : bad) {
        std::string error;
        EXPECT_FALSE(mapping.Map(name, path, &error)) << name << " " << path;
        EXPECT_FALSE(error.empty());
    }
    // After all the failures, PORTS still holds only the original COM1 entry.
    EXPECT_EQ(ini.Keys("PORTS"), std::vector<std::string>{"COM1"});
    EXPECT_EQ(mapping.PathOf("COM1"), usb0);
}

TEST_F(DeviceFolder, ListingShowsDevicesThenOtherEntries) {
    ASSERT_TRUE(ini.LoadText(
        "[PORTS]\nCOM7=rfc2217://10.1.2.3:2001\nCOM2=/dev/ttyUSB9\nCOM5=" + link + "\n"));
    const std::vector<TSerialDeviceInfo> devices = {
        {acm0, "", "Modem", "Maker A", "111"},
        {usb0, link, "FT232R USB UART", "FTDI", "A5XK3RJT"},
    };
    // Present devices come first, in the order given, with an unmapped one showing an empty name.
    // Entries with no present device follow, marked not present or serial device server, and not
    // in their ini order of COM7 then COM2.
    const auto rows = ListPorts(devices, mapping);
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_EQ(rows[0].comName, "");
    EXPECT_EQ(rows[0].device.path, acm0);
    EXPECT_TRUE(rows[0].present);
    EXPECT_EQ(rows[1].comName, "COM5");
    EXPECT_EQ(rows[1].device.serialNumber, "A5XK3RJT");
    EXPECT_EQ(rows[1].device.StablePath(), link);
    EXPECT_EQ(rows[2].comName, "COM2");
    EXPECT_EQ(rows[2].device.path, "/dev/ttyUSB9");
    EXPECT_FALSE(rows[2].present);
    EXPECT_EQ(rows[2].device.description, "not present");
    EXPECT_EQ(rows[3].comName, "COM7");
    EXPECT_EQ(rows[3].device.path, "rfc2217://10.1.2.3:2001");
    EXPECT_EQ(rows[3].device.description, "serial device server");
}

TEST_F(DeviceFolder, EachComNameSaysWhereItLeads) {
    ASSERT_TRUE(ini.LoadText("[PORTS]\nCOM1=sim:reference\nCOM5=" + link +
                             "\nCOM7=rfc2217://10.1.2.3:2001\nCOM9=/dev/ttyUSB9\n"));
    const std::vector<TSerialDeviceInfo> devices = {
        {"/dev/ttyS1", "", "", "", ""},
        {usb0, link, "FT232R USB UART", "FTDI", "A5XK3RJT"},
    };
    const auto rows = ListPorts(devices, mapping);
    // Names match without regard to case and sim: entries describe a simulated site. An unmapped
    // COMn falls back to /dev/ttyS(n−1): COM2 finds the present /dev/ttyS1 and shows its bare
    // path, while COM3 gives /dev/ttyS2, not present. A non-COM name gives an empty string.
    const std::pair<const char*, std::string> cases[] = {
        {"COM1", "sim:reference: simulated site"},
        {"com5", usb0 + ": FT232R USB UART, FTDI, A5XK3RJT"},
        {"COM7", "rfc2217://10.1.2.3:2001: serial device server"},
        {"COM9", "/dev/ttyUSB9: not present"},
        // No entry: the default device, present or not.
        {"COM2", "/dev/ttyS1"},
        {"COM3", "/dev/ttyS2: not present"},
        {"LPT1", ""},
    };
    for (const auto& [name, text] : cases)
        EXPECT_EQ(DescribeComPort(name, rows), text) << name;
}

TEST(SerialDevices, MachineListHasDevicePaths) {
    // Lists the real machine's devices, which may be none. Every path must start with /dev/, and
    // the list must be sorted by path.
    const auto devices = ListSerialDevices();
    for (const auto& d : devices)
        EXPECT_EQ(d.path.rfind("/dev/", 0), 0u) << d.path;
    EXPECT_TRUE(std::is_sorted(devices.begin(), devices.end(),
                               [](const auto& a, const auto& b) { return a.path < b.path; }));
}

} // namespace
