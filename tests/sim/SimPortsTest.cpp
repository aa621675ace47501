// SPDX-License-Identifier: GPL-3.0-or-later
// Simulated sites opened as serial ports by their "sim:" path.
#include "SimPorts.h"

#include "IniFile.h"

#include <QTemporaryDir>
#include <fstream>
#include <gtest/gtest.h>

namespace {

// A port name and site path can be held by only one handle at a time: a second Open fails with an
// "in use" error until the first handle is released. The reference site comes up with the RS-232
// subtype.
TEST(SimPorts, TheReferenceSiteOpensOnceAtATimeAndKeepsRunning) {
    TSimPorts sims;
    std::string error;
    auto first = sims.Open("COM1", "sim:reference", error);
    ASSERT_NE(first, nullptr) << error;
    EXPECT_EQ(first->ProviderSubType(), kSubTypeRs232);

    EXPECT_EQ(sims.Open("COM1", "sim:reference", error), nullptr);
    EXPECT_NE(error.find("in use"), std::string::npos) << error;

    first.reset();
    EXPECT_NE(sims.Open("COM1", "sim:reference", error), nullptr) << error;
    // Another port is another line with a site of its own.
    EXPECT_NE(sims.Open("COM2", "sim:reference", error), nullptr) << error;
}

// The "line" key of a site file picks the front, so "hayes" gives the modem subtype. Each refusal
// must return null and name its cause: the unknown line value for one file, the file name for the
// missing one.
TEST(SimPorts, ASiteFileNamesItsLineAndABadOneIsRefusedByName) {
    QTemporaryDir dir;
    const std::string modem = dir.filePath("modem.json").toStdString();
    // The temporary ofstream is flushed and closed at the end of the statement, so the file is
    // complete before Open reads it.
    std::ofstream(modem) << R"({"line": "hayes", "devices": [{"address": 2, "type": 1}]})";
    const std::string bad = dir.filePath("bad.json").toStdString();
    std::ofstream(bad) << R"({"line": "fax", "devices": [{"address": 2, "type": 1}]})";

    TSimPorts sims;
    std::string error;
    auto device = sims.Open("COM3", "sim:" + modem, error);
    ASSERT_NE(device, nullptr) << error;
    EXPECT_EQ(device->ProviderSubType(), kSubTypeModem);

    const struct {
        std::string path;
        const char* says;
    } refused[] = {{"sim:" + bad, "fax"},
                   {"sim:" + dir.filePath("none.json").toStdString(), "none.json"}};
    for (const auto& c : refused) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(sims.Open("COM4", c.path, error), nullptr);
        EXPECT_NE(error.find(c.says), std::string::npos) << error;
    }
}

// COM1 maps to a simulated site and opens; COM2 maps to a device path that does not exist, and the
// test expects Open to return null while LastError stays empty.
TEST(SimPorts, TheProviderTakesSimulatedPortsFromThePortsSection) {
    TIniFile ini;
    ASSERT_TRUE(ini.LoadText("[PORTS]\nCOM1=sim:reference\nCOM2=/nonexistent/tty\n"));
    TSimAwareSerialProvider provider(TPortPaths::FromIni(ini));
    EXPECT_NE(provider.Open("COM1"), nullptr) << provider.LastError();
    EXPECT_EQ(provider.Open("COM2"), nullptr);
    EXPECT_EQ(provider.LastError(), "");
}

} // namespace
