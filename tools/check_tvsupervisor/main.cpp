// SPDX-License-Identifier: GPL-3.0-or-later
// check_tvsupervisor: a transmitter site as a monitoring engine's service
// check. Whatever happens, it prints one line and exits with the
// monitoring plugins' status, so the engine never shows a bare crash.
#include "PluginArgs.h"
#include "PluginCheck.h"
#include "PortCheck.h"
#include "ProgramNotice.h"
#include "ServiceCheck.h"
#include "SimPorts.h"
#include "WholeFile.h"

#include <QCoreApplication>
#include <algorithm>
#include <chrono>
#include <exception>
#include <iostream>
#include <optional>

namespace {

int Print(TPluginStatus status, const std::string& line) {
    std::cout << line << '\n';
    return static_cast<int>(status);
}

int Unknown(const std::string& why) {
    return Print(TPluginStatus::Unknown, "TVSUPERVISOR UNKNOWN - " + why);
}

// The file's first line; a password file holds no line break.
bool ReadPassword(const std::string& path, std::string& password, std::string& why) {
    if (!ReadWholeFile(path, 4096, password, why)) return false;
    password.erase(std::min(password.find('\n'), password.size()));
    if (!password.empty() && password.back() == '\r') password.pop_back();
    return true;
}

// The platform's notices would add lines to the engine's one.
void Quiet(QtMsgType, const QMessageLogContext&, const QString&) {}

} // namespace

int main(int argc, char** argv) {
    const TPluginParse parsed = ParsePluginArgs(std::vector<std::string>(argv + 1, argv + argc));
    if (parsed.args.help) {
        std::cout << kPluginUsage;
        return static_cast<int>(TPluginStatus::Unknown);
    }
    if (parsed.args.version) {
        std::cout << notice::VersionText("check_tvsupervisor");
        return static_cast<int>(TPluginStatus::Unknown);
    }
    if (!parsed.error.empty()) return Unknown(parsed.error + " (check_tvsupervisor --help)");
    const TPluginArgs& a = parsed.args;
    // The engine's time-out is for the whole check, counted from here.
    const auto deadline = std::chrono::steady_clock::now() + a.timeout;
    try {
        qInstallMessageHandler(Quiet);
        QCoreApplication app(argc, argv);
        std::optional<std::string> password;
        if (!a.passwordFile.empty()) {
            password.emplace();
            std::string why;
            if (!ReadPassword(a.passwordFile, *password, why))
                return Unknown("--password-file " + a.passwordFile + " cannot be read: " + why);
        }
        if (!a.url.empty()) {
            TServiceCheck check;
            check.url = a.url;
            check.site = a.site;
            check.device = a.device;
            check.user = a.user;
            check.password = password.value_or("");
            check.caFile = a.caFile;
            check.deadline = deadline;
            const TCheckResult result = JudgeSite(CheckThroughService(check));
            return Print(result.status, result.line);
        }
        TPortCheck check;
        check.port = a.port;
        check.site = a.site;
        check.device = a.device;
        check.timeout = a.timeout;
        check.password = password;
        TPathSerialProvider provider(a.port);
        const TCheckResult result = JudgeSite(CheckThroughPort(check, provider));
        return Print(result.status, result.line);
    } catch (const std::exception& e) {
        return Unknown(e.what());
    }
}
