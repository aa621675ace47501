// SPDX-License-Identifier: GPL-3.0-or-later
// A self-signed certificate for 127.0.0.1, made by openssl for one test:
// the TLS tests of the web endpoint and of the plugin that reads it.
#pragma once

#include <QDir>
#include <QProcess>
#include <fstream>
#include <sstream>
#include <string>

struct TTestCertificate {
    std::string certFile;
    // PEM texts as the server takes them.
    std::string cert;
    std::string key;
    // openssl is not there: the test skips.
    bool noOpenssl = false;
    // openssl ran and failed: the test fails with this.
    std::string error;
};

inline TTestCertificate MakeTestCertificate(const QString& folder) {
    TTestCertificate made;
    const QString cert = QDir(folder).filePath("server.crt");
    const QString key = QDir(folder).filePath("server.key");
    QProcess openssl;
    openssl.start("openssl",
                  {"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
                   "-nodes", "-keyout", key, "-out", cert, "-days", "1", "-subj", "/CN=127.0.0.1",
                   "-addext", "subjectAltName=IP:127.0.0.1"});
    if (!openssl.waitForStarted(5000)) {
        made.noOpenssl = true;
        return made;
    }
    if (!openssl.waitForFinished(30000) || openssl.exitCode() != 0) {
        made.error = "openssl req failed: " + openssl.readAllStandardError().toStdString();
        return made;
    }
    const auto read = [](const QString& path) {
        std::ifstream in(path.toStdString());
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    };
    made.certFile = cert.toStdString();
    made.cert = read(cert);
    made.key = read(key);
    return made;
}
