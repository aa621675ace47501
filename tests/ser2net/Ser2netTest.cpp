// SPDX-License-Identifier: GPL-3.0-or-later
// Sessions through a real, independently written serial device server:
// ser2net, configured here on a free loopback port in front of `sitesim
// --pty`, in both of its forms (RFC 2217 and raw TCP). Skipped where ser2net
// is not installed. Every process started here is stopped by its guard.
#include "ChildProcess.h"
#include "CliPort.h"
#include "CliSession.h"
#include "EventPump.h"
#include "Loopback.h"
#include "NetSerial.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>

namespace {

using namespace std::chrono_literals;
using TOutcome = TCliSession::TOutcome;

// Returns the first of the two usual install paths that this process may execute, or an empty
// string, which SetUp takes as "not installed" and skips the test.
std::string Ser2netProgram() {
    for (const char* p : {"/usr/sbin/ser2net", "/usr/bin/ser2net"})
        if (::access(p, X_OK) == 0) return p;
    return {};
}

// Each test gets a fresh temporary folder and a simulator already running on a pseudo-terminal.
// StartServer then adds the ser2net process on top, so it can only be called after SetUp has
// filled pty and folder.
class Ser2net : public ::testing::Test {
protected:
    void SetUp() override {
        if (Ser2netProgram().empty()) GTEST_SKIP() << "ser2net is not installed";
        char name[] = "/tmp/tvs-ser2net-XXXXXX";
        ASSERT_NE(::mkdtemp(name), nullptr);
        folder = name;
        // The simulator's first output line is taken as the pty path. The check below requires the
        // /dev/pts/ prefix, so a failed start stops the test before any server is configured.
        sim = std::make_unique<TChildProcess>(std::vector<std::string>{TVS_SITESIM, "--pty"}, true);
        ASSERT_TRUE(sim->Started());
        pty = sim->ReadLine();
        ASSERT_EQ(pty.rfind("/dev/pts/", 0), 0u) << pty;
    }
    void TearDown() override {
        // The server is stopped before the simulator whose pty it holds open. The folder, with the
        // config and pid file, goes last, and errors from removing it are ignored.
        server.reset();
        sim.reset();
        std::error_code ec;
        if (!folder.empty()) std::filesystem::remove_all(folder, ec);
    }

    // ser2net with one connection from a loopback port to the pty; the
    // address the program opens.
    std::string StartServer(bool rfc2217) {
        const int port = FreePort();
        // The YAML gives one connection: an accepter on this loopback port, with the telnet RFC
        // 2217 layer only when rfc2217 is set, and a connector that opens the simulator's pty at
        // 57600 8N1.
        const std::string config = folder + "/ser2net.yaml";
        std::ofstream(config) << "connection: &site\n"
                              << "  accepter: " << (rfc2217 ? "telnet(rfc2217)," : "")
                              << "tcp,127.0.0.1," << port << "\n"
                              << "  connector: serialdev," << pty << ",57600n81,local\n"
                              << "  options:\n"
                              << "    kickolduser: true\n";
        // -n keeps ser2net in the foreground under the guard's control, -c names the config just
        // written, and -P puts the pid file inside the temporary folder.
        server = std::make_unique<TChildProcess>(std::vector<std::string>{Ser2netProgram(), "-n",
                                                                          "-c", config, "-P",
                                                                          folder + "/ser2net.pid"},
                                                 false);
        // Probes by connecting every 20 ms, up to 200 tries (about 4 s). On time-out the loop ends
        // quietly, so a server that never listens shows up later as a failed Open.
        for (int i = 0; i < 200 && !Listening(port); ++i)
            std::this_thread::sleep_for(20ms);
        return std::string(rfc2217 ? "rfc2217" : "tcp") + "://127.0.0.1:" + std::to_string(port);
    }

    // Runs a whole discovery in-process through the given URL. It expects seven devices within 90
    // s and every one of them complete.
    void DiscoverThrough(const std::string& url) {
        TPathSerialProvider provider(url);
        TObjectsList devices;
        std::ostringstream log;
        TCliSession session(provider, url, devices, log, std::nullopt, false);
        ASSERT_TRUE(session.Open()) << provider.LastError();
        ASSERT_EQ(session.WaitDiscovery(90s), TOutcome::Complete);
        EXPECT_EQ(devices.Count(), 7) << "four on the bus, three behind the hub";
        for (int i = 0; i < devices.Count(); ++i)
            EXPECT_TRUE(devices.GetDevice(i)->IsComplete()) << i;
        session.Close();
    }

    std::string folder;
    std::string pty;
    std::unique_ptr<TChildProcess> sim;
    std::unique_ptr<TChildProcess> server;
};

TEST_F(Ser2net, DiscoveryOverRfc2217) {
    DiscoverThrough(StartServer(true));
}

TEST_F(Ser2net, DiscoveryOverRawTcp) {
    DiscoverThrough(StartServer(false));
}

TEST_F(Ser2net, ClientDiscoversAndRecordsThroughTheServer) {
    const std::string url = StartServer(true);
    {
        // Both client runs use the temporary folder as their working directory, so the sessions
        // command below sees the session that discover recorded.
        TChildProcess cli({TVS_CLI, "discover", "--port", url, "--timeout", "60"}, true, folder);
        const std::string out = cli.ReadAll();
        const int status = cli.Wait();
        // A normal exit with code 0 is required; when it fails, the status and all output are
        // printed.
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << "\n" << out;
        // Only the prefix is compared, because the elapsed time after "complete in" varies from
        // run to run.
        EXPECT_EQ(out.rfind("port     " + url + "\ndevices  7, discovery complete in ", 0), 0u)
            << out;
    }
    TChildProcess sessions({TVS_CLI, "sessions"}, true, folder);
    // The first line is the table header and the second the one recorded session, numbered 1.
    EXPECT_EQ(sessions.ReadLine().rfind("N  DATE BEGIN", 0), 0u);
    EXPECT_EQ(sessions.ReadLine().rfind("1  ", 0), 0u) << "the session is recorded";
    EXPECT_EQ(sessions.Wait(), 0);
}

TEST_F(Ser2net, SettingsAreAnsweredAndModemLinesNotified) {
    const std::string url = StartServer(true);
    std::string error;
    // Opens the network device directly, without a session, so the settings and modem-line traffic
    // with the server can be checked on their own.
    auto dev = TNetSerialDevice::Open(*ParseNetAddress(url), &error);
    ASSERT_TRUE(dev) << error;
    // Sets 9600 baud, 8 bits, even parity and two stop bits, then reads them back and expects
    // exactly those values.
    EXPECT_TRUE(dev->SetSettings({9600, 8, TParity::Even, TStopBits::Two}));
    TLineSettings s;
    ASSERT_TRUE(dev->GetSettings(s));
    EXPECT_EQ(s, (TLineSettings{9600, 8, TParity::Even, TStopBits::Two}));
    // Waits up to 200 × 10 ms (about 2 s) for at least one modem-line notice from the server.
    for (int i = 0; i < 200 && dev->ModemNotifications() == 0; ++i)
        std::this_thread::sleep_for(10ms);
    EXPECT_GT(dev->ModemNotifications(), 0u) << "the server reports the modem lines";
    // A pseudo-terminal has none, and ser2net reports them as they are.
    EXPECT_EQ(dev->ModemStatus(), 0);
}

TEST_F(Ser2net, ServerKilledMidSessionEndsTheSession) {
    const std::string url = StartServer(true);
    TPathSerialProvider provider(url);
    TObjectsList devices;
    std::ostringstream log;
    TCliSession session(provider, url, devices, log, std::nullopt, false);
    ASSERT_TRUE(session.Open()) << provider.LastError();
    // Once the first devices have answered, the server goes away.
    for (int i = 0; i < 1500 && devices.Count() == 0; ++i)
        Delay(20);
    // The loop above allows up to 1500 × 20 ms (30 s) for the first device; the kill happens only
    // once one has been seen.
    ASSERT_GT(devices.Count(), 0);
    // SIGKILL ends the server at once, with no shutdown of its own.
    server->Stop(SIGKILL);
    // Discovery must end as Lost, not Complete, within 60 s, and Close then returns a non-empty
    // text.
    EXPECT_EQ(session.WaitDiscovery(60s), TOutcome::Lost);
    EXPECT_FALSE(session.Close().empty());
}

} // namespace
