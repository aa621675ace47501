// SPDX-License-Identifier: GPL-3.0-or-later
// The endpoint's web configuration file: the YAML file that Prometheus
// exporters take, so that operators write it the way they know:
//
//     tls_server_config:
//       cert_file: server.crt
//       key_file: server.key
//     basic_auth_users:
//       alice: $2y$10$...
//
// Only what this service does is accepted. A key it does not know or an
// option it does not carry out (client_ca_file, a TLS version) is an
// error, so that nobody believes a client certificate is asked for when it
// is not. Relative paths are taken from the file's folder.
#pragma once

#include "ServiceConfig.h"

#include <map>
#include <string>
#include <vector>

struct TWebConfig {
    // Both or neither; absolute.
    std::string certFile;
    std::string keyFile;
    // Their PEM text, read by LoadWebConfig.
    std::string certPem;
    std::string keyPem;
    // Name and bcrypt hash.
    std::map<std::string, std::string> users;

    bool Tls() const { return !certFile.empty(); }
};

struct TWebConfigResult {
    TWebConfig config;
    // Each with the file and line; when there is any, `config` must not be
    // used.
    std::vector<TConfigError> errors;

    bool Ok() const { return errors.empty(); }
};

// The file's text; `fileName` names it in the errors and gives the folder
// of relative paths. Reads nothing.
TWebConfigResult ParseWebConfig(const std::string& text, const std::string& fileName);
// Reads the file and parses it, then reads the certificate and the key.
TWebConfigResult LoadWebConfig(const std::string& path);
