// SPDX-License-Identifier: GPL-3.0-or-later
// A program started by a test and stopped on every way out of it, failed
// assertions included: SIGTERM, a short wait, then SIGKILL.
#pragma once

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

class TChildProcess {
public:
    // Runs `argv` in `folder` (empty: here). With `captureOut` its standard
    // output is kept for ReadLine.
    TChildProcess(const std::vector<std::string>& argv, bool captureOut,
                  const std::string& folder = {}) {
        int out[2] = {-1, -1};
        if (captureOut && ::pipe2(out, O_CLOEXEC) != 0) return;
        pid_ = ::fork();
        if (pid_ == 0) {
            if (captureOut) ::dup2(out[1], 1);
            if (!folder.empty() && ::chdir(folder.c_str()) != 0) ::_exit(127);
            std::vector<char*> args;
            for (const auto& a : argv)
                args.push_back(const_cast<char*>(a.c_str()));
            args.push_back(nullptr);
            ::execv(args[0], args.data());
            ::_exit(127);
        }
        if (captureOut) {
            ::close(out[1]);
            out_ = out[0];
        }
    }
    ~TChildProcess() {
        Stop(SIGTERM);
        if (out_ >= 0) ::close(out_);
    }
    TChildProcess(const TChildProcess&) = delete;
    TChildProcess& operator=(const TChildProcess&) = delete;

    bool Started() const { return pid_ > 0; }
    pid_t Pid() const { return pid_; }

    // One line of its standard output, without the newline; empty at its end.
    std::string ReadLine() {
        std::string line;
        char c = 0;
        while (out_ >= 0 && ::read(out_, &c, 1) == 1 && c != '\n')
            line += c;
        return line;
    }

    // The rest of its standard output, up to its end.
    std::string ReadAll() {
        std::string all;
        char buf[4096];
        ssize_t n = 0;
        while (out_ >= 0 && (n = ::read(out_, buf, sizeof buf)) > 0)
            all.append(buf, static_cast<std::size_t>(n));
        return all;
    }

    // Ends it with `signal` (SIGKILL after two seconds) and returns its
    // wait status; -1 when it had already been collected.
    int Stop(int signal) {
        if (pid_ <= 0) return -1;
        ::kill(pid_, signal);
        int status = 0;
        for (int i = 0; i < 200; ++i) {
            if (::waitpid(pid_, &status, WNOHANG) == pid_) {
                pid_ = 0;
                return status;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, &status, 0);
        pid_ = 0;
        return status;
    }

    // Waits for it to end by itself; its wait status.
    int Wait() {
        if (pid_ <= 0) return -1;
        int status = 0;
        ::waitpid(pid_, &status, 0);
        pid_ = 0;
        return status;
    }

private:
    pid_t pid_ = -1;
    int out_ = -1;
};
