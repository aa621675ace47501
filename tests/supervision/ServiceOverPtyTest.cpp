// SPDX-License-Identifier: GPL-3.0-or-later
// The service as it is run: tvsupervisord in its own process watching two
// sites, each a `sitesim --pty` of its own, read back through
// `tvsupervisor-cli status --json`. One simulator is killed: its site is
// unreachable at once because its line hung up, while the other is still
// scanned; a new simulator under the same name brings the site back.
// `tvsupervisor-cli notify-test` reaches a contact through the simulator's
// GSM modem and a stand-in sendmail.
#include "ChildProcess.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>

namespace {

using namespace std::chrono_literals;
using TClock = std::chrono::steady_clock;

struct TSiteSeen {
    std::string state;
    std::string reason;
    std::int64_t lastContactMs = 0;
};

class ServiceOverPty : public ::testing::Test {
protected:
    void SetUp() override {
        char name[] = "/tmp/tvs-service-pty-XXXXXX";
        ASSERT_NE(::mkdtemp(name), nullptr);
        folder = name;
        config = folder + "/svc.conf";
        std::ofstream(config) << "[service]\ndatabase = service.db\nlisten = off\n"
                              << "\n[site alpha]\nport = " << Link("alpha")
                              << "\nline = bus\nscan = 3\n"
                              << "\n[site beta]\nport = " << Link("beta")
                              << "\nline = bus\nscan = 3\n";
    }
    void TearDown() override {
        service.reset();
        sims.clear();
        std::error_code ec;
        if (!folder.empty()) std::filesystem::remove_all(folder, ec);
    }

    std::string Link(const std::string& site) const { return folder + "/" + site + ".tty"; }

    // A simulator serving `site` under its link; its pty once it serves.
    std::string StartSim(const std::string& site) {
        auto sim = std::make_unique<TChildProcess>(
            std::vector<std::string>{TVS_SITESIM, "--pty", "--link", Link(site)}, true);
        const std::string pty = sim->Started() ? sim->ReadLine() : std::string();
        sims[site] = std::move(sim);
        return pty;
    }

    // What the client says of every site; empty when it failed.
    std::map<std::string, TSiteSeen> Status() {
        TChildProcess cli({TVS_CLI, "status", "--json", "--config", config}, true);
        const std::string out = cli.ReadAll();
        const int status = cli.Wait();
        std::map<std::string, TSiteSeen> seen;
        const auto document = nlohmann::json::parse(out, nullptr, false);
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || !document.contains("sites"))
            return seen;
        for (const auto& s : document["sites"]) {
            TSiteSeen& site = seen[s["site"].get<std::string>()];
            if (s["state"].is_string()) site.state = s["state"];
            site.reason = s["reason"];
            if (s["last_contact_ms"].is_number()) site.lastContactMs = s["last_contact_ms"];
        }
        return seen;
    }

    // Polls the client until `done` holds or `limit` passes; the last seen.
    template <class F> std::map<std::string, TSiteSeen> Until(F done, std::chrono::seconds limit) {
        const auto end = TClock::now() + limit;
        std::map<std::string, TSiteSeen> seen = Status();
        while (!done(seen) && TClock::now() < end) {
            std::this_thread::sleep_for(200ms);
            seen = Status();
        }
        return seen;
    }

    static bool Watching(std::map<std::string, TSiteSeen>& seen, const std::string& site) {
        return seen[site].state == "watching";
    }

    std::string folder;
    std::string config;
    std::map<std::string, std::unique_ptr<TChildProcess>> sims;
    std::unique_ptr<TChildProcess> service;
};

TEST_F(ServiceOverPty, AKilledSimulatorIsAHungUpLineAndANewOneBringsTheSiteBack) {
    for (const char* site : {"alpha", "beta"})
        ASSERT_EQ(StartSim(site).rfind("/dev/pts/", 0), 0u) << site;
    service = std::make_unique<TChildProcess>(
        std::vector<std::string>{TVSUPERVISORD, "--config", config}, false, folder);
    ASSERT_TRUE(service->Started());

    auto seen = Until([](auto& s) { return Watching(s, "alpha") && Watching(s, "beta"); }, 30s);
    ASSERT_TRUE(Watching(seen, "alpha") && Watching(seen, "beta"))
        << seen["alpha"].state << " / " << seen["beta"].state;

    // Killed, as a crash: nothing is said on the line, the pty just goes.
    sims["alpha"]->Stop(SIGKILL);
    const auto killed = TClock::now();
    seen = Until([](auto& s) { return s["alpha"].state == "unreachable"; }, 20s);
    ASSERT_EQ(seen["alpha"].state, "unreachable");
    EXPECT_LT(TClock::now() - killed, 5s) << "given up by silence, not by the hang-up";
    EXPECT_EQ(seen["alpha"].reason, "the line hung up");

    // The other site is scanned on meanwhile.
    const std::int64_t betaContact = seen["beta"].lastContactMs;
    seen = Until([betaContact](auto& s) { return s["beta"].lastContactMs > betaContact; }, 10s);
    EXPECT_TRUE(Watching(seen, "beta"));
    EXPECT_GT(seen["beta"].lastContactMs, betaContact);
    EXPECT_NE(seen["alpha"].state, "watching");

    ASSERT_EQ(StartSim("alpha").rfind("/dev/pts/", 0), 0u);
    seen = Until([](auto& s) { return Watching(s, "alpha"); }, 30s);
    EXPECT_TRUE(Watching(seen, "alpha")) << seen["alpha"].state << ": " << seen["alpha"].reason;
    EXPECT_TRUE(Watching(seen, "beta"));

    // Ended by SIGTERM, the service stops cleanly; the simulator removes
    // its link.
    const int status = service->Stop(SIGTERM);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    sims["alpha"]->Stop(SIGTERM);
    EXPECT_FALSE(std::filesystem::is_symlink(Link("alpha")));
}

std::string FileText(const std::string& path) {
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST_F(ServiceOverPty, NotifyTestReachesTheContactByEveryChannelAndSaysHow) {
    ASSERT_EQ(StartSim("alpha").rfind("/dev/pts/", 0), 0u);
    const std::string modem = folder + "/gsm.tty";
    const std::string sent = folder + "/sms.log";
    auto gsm = std::make_unique<TChildProcess>(std::vector<std::string>{TVS_SITESIM, "--pty",
                                                                        "--line", "gsm", "--link",
                                                                        modem, "--sms-log", sent},
                                               true);
    ASSERT_EQ(gsm->ReadLine().rfind("/dev/pts/", 0), 0u);
    // A stand-in sendmail that keeps its arguments and the message.
    const std::string mails = folder + "/mails";
    const std::string sendmail = folder + "/sendmail";
    std::ofstream(sendmail) << "#!/bin/sh\necho \"args: $*\" >> " << mails << "\ncat >> " << mails
                            << "\n";
    std::filesystem::permissions(sendmail, std::filesystem::perms::owner_all);
    std::ofstream(config) << "[service]\ndatabase = service.db\nlisten = off\nsendmail = "
                          << sendmail << "\nsms-port = " << modem << "\nnotify-timeout = 5\n"
                          << "\n[site alpha]\nport = " << Link("alpha")
                          << "\nline = bus\nscan = 3\n"
                          << "\n[contact Anna]\nmobile = +4915112345\nemail = anna@example.org\n";
    service = std::make_unique<TChildProcess>(
        std::vector<std::string>{TVSUPERVISORD, "--config", config}, false, folder);
    ASSERT_TRUE(service->Started());
    auto seen = Until([](auto& s) { return Watching(s, "alpha"); }, 30s);
    ASSERT_TRUE(Watching(seen, "alpha")) << seen["alpha"].state;

    const auto notifyTest = [this](const std::string& contact, std::string& out) {
        TChildProcess cli({TVS_CLI, "notify-test", contact, "--config", config}, true);
        out = cli.ReadAll();
        return cli.Wait();
    };
    std::string out;
    int status = notifyTest("Anna", out);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << out;
    EXPECT_NE(out.find("sms +4915112345: sent\n"), std::string::npos) << out;
    EXPECT_NE(out.find("email anna@example.org: sent\n"), std::string::npos) << out;
    const std::string mail = FileText(mails);
    EXPECT_NE(mail.find("args: -t -i\n"), std::string::npos) << mail;
    EXPECT_NE(mail.find("To: anna@example.org\n"), std::string::npos) << mail;
    EXPECT_NE(mail.find("TEST message from the supervision service"), std::string::npos) << mail;
    EXPECT_NE(FileText(sent).find("\t+4915112345\tTEST from the supervision service\n"),
              std::string::npos)
        << FileText(sent);

    // The modem gone: the test says which channel failed, and fails.
    gsm.reset();
    status = notifyTest("Anna", out);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << out;
    EXPECT_NE(out.find("sms +4915112345: failed: " + modem), std::string::npos) << out;
    EXPECT_NE(out.find("email anna@example.org: sent\n"), std::string::npos) << out;
    status = notifyTest("Zoe", out);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) != 0) << out;
}

} // namespace
