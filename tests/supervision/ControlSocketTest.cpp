// SPDX-License-Identifier: GPL-3.0-or-later
// The control socket on a real local socket: a request answered with the
// asker's name taken from the peer credentials, requests that are not
// understood, and a user outside the service's group refused (run as root,
// which may take another user's identity in a child process).
#include "ControlSocket.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QTemporaryDir>
#include <filesystem>
#include <future>
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

using nlohmann::json;

// The uid the child in AskAsNobody takes, and the user the server's refusal is expected to name.
constexpr uid_t kNobody = 65534;

// Each test gets a fresh temporary directory with a server listening on the socket "control"
// inside it; the handler records every request it is handed in seen and echoes the peer's user and
// uid, so a test can tell what reached the handler and whom the server took to be asking.
class Control : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        path = dir.filePath("control").toStdString();
        // A failed Listen stops the test here with the server's error text, so no test runs
        // against a missing socket.
        ASSERT_TRUE(server.Listen(path)) << server.Error();
    }
    // The request from another thread while this one serves it.
    json Ask(const std::string& line) {
        // The client runs on another thread because the server is served by this thread's Qt event
        // loop; a blocking request made here would never be answered.
        auto answer = std::async(std::launch::async, [&] {
            // Parsing with exceptions off turns malformed text into a discarded value instead of
            // throwing, so even bad lines are sent to the server.
            return ControlRequest(path, json::parse(line, nullptr, false), 5000);
        });
        // Events are processed every 5 ms so the server can accept, read and answer the connection
        // until the client's future is ready.
        while (answer.wait_for(std::chrono::milliseconds(5)) != std::future_status::ready)
            QCoreApplication::processEvents();
        return answer.get();
    }

    QTemporaryDir dir;
    std::string path;
    std::vector<json> seen;
    TControlServer server{[this](const json& request, const TPeer& peer) {
        seen.push_back(request);
        return json{{"ok", true}, {"user", peer.user}, {"uid", peer.uid}};
    }};
};

TEST_F(Control, AnswersWithTheAskersNameFromTheSocket) {
    // The request claims the user "root"; the check is that the answer's uid is this process's own
    // from getuid, the one the server took from the socket.
    const json answer = Ask(R"({"command": "ack", "alarm": "north/unreachable", "user": "root"})");
    ASSERT_TRUE(answer.value("ok", false)) << answer.dump();
    EXPECT_EQ(answer["uid"], getuid());
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0]["alarm"], "north/unreachable");
    // Only the owner and the group may open the socket at all.
    struct stat st {};
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    // 0007 masks the permission bits for others, and every one of them must be clear.
    EXPECT_EQ(st.st_mode & 0007, 0u);
}

TEST_F(Control, RefusesWhatIsNotARequest) {
    // Three shapes are refused: an array, an object without "command", and a "command" that is not
    // a string; each must come back with ok false and "not a request".
    for (const char* bad : {R"([1, 2])", R"({"alarm": "x"})", R"({"command": 7})"}) {
        const json answer = Ask(bad);
        EXPECT_FALSE(answer.value("ok", true)) << bad;
        EXPECT_NE(answer.value("error", "").find("not a request"), std::string::npos) << bad;
    }
    EXPECT_TRUE(seen.empty());
    // Nothing listens at "none", so the client reports that it cannot reach the service, here with
    // 500 as its last argument.
    const json nobody = ControlRequest(dir.filePath("none").toStdString(), {{"command", "x"}}, 500);
    EXPECT_NE(nobody.value("error", "").find("cannot reach the service"), std::string::npos);
}

TEST(ControlPath, ARelativePathIsTheWorkingDirectorysAtBothEnds) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::filesystem::path before = std::filesystem::current_path();
    // The working directory belongs to the whole process and is restored only after the answer
    // arrives, because the client thread resolves the relative name while it runs.
    std::filesystem::current_path(dir.path().toStdString());
    TControlServer server{[](const json&, const TPeer&) { return json{{"ok", true}}; }};
    const bool listening = server.Listen("service.db.control");
    auto answer = std::async(std::launch::async, [] {
        return ControlRequest("service.db.control", {{"command", "call"}}, 5000);
    });
    while (answer.wait_for(std::chrono::milliseconds(5)) != std::future_status::ready)
        QCoreApplication::processEvents();
    std::filesystem::current_path(before);
    // Listening is asserted only after the directory is restored, so a failed Listen does not
    // leave the process in the temporary directory.
    ASSERT_TRUE(listening) << server.Error();
    EXPECT_TRUE(answer.get().value("ok", false));
    EXPECT_TRUE(QFileInfo::exists(dir.filePath("service.db.control")));
}

TEST(ControlRights, RootTheServiceAndTheGroupMayChangeNobodyElse) {
    const gid_t nogroup = 65534;
    // From the cases: uid 0 may; a first argument equal to the third may; a second argument equal
    // to the fourth may; otherwise refused.
    EXPECT_TRUE(MayChange(0, 0, 1234, 1234));
    EXPECT_TRUE(MayChange(1234, 99, 1234, 4321)) << "the service's own user";
    EXPECT_TRUE(MayChange(kNobody, nogroup, 1234, nogroup)) << "primary group";
    EXPECT_FALSE(MayChange(kNobody, nogroup, 1234, 0));
    EXPECT_FALSE(MayChange(4242, 4242, 1234, 0)) << "a user without an entry";
}

// The answer `nobody` gets, asking from a child process.
json AskAsNobody(const std::string& path) {
    // The pipe carries the child's answer text back to the parent.
    int pipeFds[2];
    if (pipe(pipeFds) != 0) return {};
    const pid_t child = fork();
    if (child < 0) return {};
    if (child == 0) {
        close(pipeFds[0]);
        // Supplementary groups and the group are dropped before the user, since after setuid to
        // nobody the process could no longer change them; exit code 2 marks a failed identity
        // change.
        if (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(kNobody) != 0) _exit(2);
        const std::string text = ControlRequest(path, {{"command", "ack"}}, 5000).dump();
        const bool ok =
            write(pipeFds[1], text.data(), text.size()) == static_cast<ssize_t>(text.size());
        // Exit code 3 marks a short write of the answer.
        _exit(ok ? 0 : 3);
    }
    close(pipeFds[1]);
    int status = 0;
    // waitpid is polled without blocking, with events processed between polls, so the server on
    // this thread can answer the child.
    while (waitpid(child, &status, WNOHANG) == 0) {
        QCoreApplication::processEvents();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // One read of up to 4096 bytes takes what the child wrote, which is complete because the child
    // has already exited.
    std::string text(4096, '\0');
    const ssize_t n = read(pipeFds[0], text.data(), text.size());
    close(pipeFds[0]);
    // An abnormal exit, a nonzero status or an empty read all give an empty json.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || n <= 0) return {};
    text.resize(static_cast<std::size_t>(n));
    return json::parse(text, nullptr, false);
}

TEST_F(Control, AUserOutsideTheGroupIsRefused) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to ask as another user";
    // 0711 lets other users pass through the directory to the socket without listing it, so the
    // refusal comes from the socket and not the directory.
    ASSERT_EQ(chmod(dir.path().toStdString().c_str(), 0711), 0);
    // The socket file itself keeps others out, and the client says why.
    const json closed = AskAsNobody(path);
    EXPECT_FALSE(closed.value("ok", true)) << closed.dump();
    EXPECT_NE(closed.value("error", "").find("service's group"), std::string::npos)
        << closed.dump();
    // Opened to everybody, the refusal is the one made from the credentials.
    ASSERT_EQ(chmod(path.c_str(), 0777), 0);
    const json answer = AskAsNobody(path);
    EXPECT_FALSE(answer.value("ok", true)) << answer.dump();
    EXPECT_NE(answer.value("error", "").find("permission denied: nobody"), std::string::npos)
        << answer.dump();
    EXPECT_TRUE(seen.empty()) << "the handler never saw it";
}

} // namespace
