// SPDX-License-Identifier: GPL-3.0-or-later
#include "WebConfig.h"

#include "Password.h"
#include "WholeFile.h"

#include <filesystem>
#include <fstream>
#include <sstream>
#include <yaml-cpp/yaml.h>

namespace {

// Far above any real file of its kind: the wrong file named (a log, a
// disk image) is refused before it is read.
constexpr std::uintmax_t kMaxFileBytes = 1u << 20;

// Options of the exporters' file that this service does not carry out.
constexpr const char* kUnsupportedTls[] = {"cert",
                                           "key",
                                           "client_auth_type",
                                           "client_ca_file",
                                           "client_ca",
                                           "cipher_suites",
                                           "curve_preferences",
                                           "min_version",
                                           "max_version",
                                           "prefer_server_cipher_suites",
                                           "client_allowed_sans"};

// Keeps error messages on one readable line whatever the file holds: at most 60 bytes of the text,
// each control byte (below 0x20 or DEL) turned into '?', and "..." added when something was cut,
// so a 100-byte key shows as its first 60 bytes plus "...".
std::string Shown(const std::string& text) {
    constexpr std::size_t kLongest = 60;
    std::string out = text.substr(0, kLongest);
    for (char& c : out)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
    if (text.size() > kLongest) out += "...";
    return out;
}

// Collects every error of one file in a single pass rather than stopping at the first, so an
// operator can fix them all at once; Run moves result_ out, so one parser serves one Run.
class TParser {
public:
    explicit TParser(const std::string& fileName)
        : file_(fileName), folder_(std::filesystem::path(fileName).parent_path()) {}

    TWebConfigResult Run(const std::string& text) {
        YAML::Node root;
        try {
            root = YAML::Load(text);
        } catch (const YAML::Exception& e) {
            Error(e.mark, "is not YAML: " + e.msg);
            return std::move(result_);
        }
        // An empty file, or one holding only comments, loads as null: no TLS and no users, and no
        // error.
        if (root.IsNull()) return std::move(result_);
        if (!root.IsMap()) {
            Error(root.Mark(), "holds no mapping of keys (tls_server_config, basic_auth_users)");
            return std::move(result_);
        }
        for (const auto& item : root) {
            const std::string key = Key(item.first);
            if (key == "tls_server_config") {
                Tls(item.first, item.second);
            } else if (key == "basic_auth_users") {
                Users(item.second);
            } else if (key == "http_server_config") {
                Error(item.first.Mark(), "http_server_config is not supported by this service");
            } else {
                Error(item.first.Mark(), "unknown key " + Shown(key) +
                                             " (known: tls_server_config, basic_auth_users)");
            }
        }
        return std::move(result_);
    }

private:
    void Error(const YAML::Mark& mark, std::string message) {
        // yaml-cpp counts lines from 0; a mark of -1 is no place at all.
        result_.errors.push_back({file_, mark.line >= 0 ? mark.line + 1 : 0, std::move(message)});
    }

    // A key that is a sequence or a map gets a placeholder text so that messages can still name
    // it; Users tells such a key apart by IsScalar, not by this text.
    std::string Key(const YAML::Node& node) {
        return node.IsScalar() ? node.Scalar() : std::string("(not a name)");
    }

    // A scalar that is a text, else an error naming `what` on the line of
    // its key (an empty value has no place of its own).
    bool Text(const YAML::Node& key, const YAML::Node& node, const std::string& what,
              std::string& out) {
        if (!node.IsScalar() || node.Scalar().empty()) {
            Error(key.Mark(), what + " needs a text");
            return false;
        }
        out = node.Scalar();
        return true;
    }

    // A path relative to the file is joined to the file's folder and normalised, so
    // "certs/../server.crt" beside /etc/x/web.yml becomes /etc/x/server.crt; when the file name
    // carries no folder, the path is kept as written and so is relative to the working directory.
    std::string Resolve(const std::string& path) const {
        const std::filesystem::path p(path);
        if (p.is_absolute() || folder_.empty()) return p.string();
        return (folder_ / p).lexically_normal().string();
    }

    // The section's key node is passed in so that the "needs both" error can point at
    // tls_server_config itself, since a missing key has no line of its own.
    void Tls(const YAML::Node& keyNode, const YAML::Node& tls) {
        if (tls.IsNull()) return;
        if (!tls.IsMap())
            return Error(tls.Mark(), "tls_server_config needs cert_file and key_file");
        // A misspelt key is the one error to show, not also the key it
        // was meant to be.
        const std::size_t before = result_.errors.size();
        for (const auto& item : tls) {
            const std::string key = Key(item.first);
            std::string value;
            if (key == "cert_file" || key == "key_file") {
                if (Text(item.first, item.second, "tls_server_config: " + key, value))
                    (key == "cert_file" ? result_.config.certFile : result_.config.keyFile) =
                        Resolve(value);
                continue;
            }
            // Tells an exporter option that this service leaves out apart from a plain
            // misspelling, so the message says which of the two it is.
            bool known = false;
            for (const char* k : kUnsupportedTls)
                known = known || key == k;
            Error(item.first.Mark(), known ? "tls_server_config: " + key +
                                                 " is not supported by this service" +
                                                 " (only cert_file and key_file are)"
                                           : "tls_server_config: unknown key " + Shown(key) +
                                                 " (known: cert_file, key_file)");
        }
        const TWebConfig& c = result_.config;
        // Reached only when the section had no other error: cert_file alone, key_file alone, or an
        // empty mapping all end here.
        if (result_.errors.size() == before && (c.certFile.empty() || c.keyFile.empty()))
            Error(keyNode.Mark(), "tls_server_config needs both cert_file and key_file");
    }

    void Users(const YAML::Node& users) {
        if (users.IsNull()) return;
        if (!users.IsMap())
            return Error(users.Mark(), "basic_auth_users needs NAME: BCRYPT-HASH lines");
        for (const auto& item : users) {
            const std::string name = Key(item.first);
            std::string hash;
            // An HTTP Basic credential splits at its first colon, so a name holding ':' could not
            // be told apart from its password and is refused; a key that is not a scalar is
            // refused here too.
            if (name.empty() || !item.first.IsScalar() || name.find(':') != std::string::npos) {
                Error(item.first.Mark(),
                      "basic_auth_users: " + Shown(name) + " is no user name (one without ':')");
                continue;
            }
            if (!Text(item.first, item.second, "basic_auth_users: " + Shown(name), hash)) continue;
            if (!IsBcryptHash(hash)) {
                Error(item.second.Mark(), "basic_auth_users: the password of " + Shown(name) +
                                              " is not a bcrypt hash ($2y$, $2b$ or $2a$)");
                continue;
            }
            // On a repeated name the first hash stays and the second is reported.
            if (!result_.config.users.emplace(name, hash).second)
                Error(item.first.Mark(), "basic_auth_users: " + Shown(name) + " is given twice");
        }
    }

    const std::string file_;
    const std::filesystem::path folder_;
    TWebConfigResult result_;
};

} // namespace

TWebConfigResult ParseWebConfig(const std::string& text, const std::string& fileName) {
    return TParser(fileName).Run(text);
}

TWebConfigResult LoadWebConfig(const std::string& path) {
    std::string text, why;
    if (!ReadWholeFile(path, kMaxFileBytes, text, why)) {
        TWebConfigResult failed;
        failed.errors.push_back({path, 0, "cannot be read: " + why});
        return failed;
    }
    TWebConfigResult result = ParseWebConfig(text, path);
    // The certificate and the key are read only when the file parsed without error and names them;
    // without a TLS section the PEM fields stay empty.
    if (!result.Ok() || !result.config.Tls()) return result;
    // Both files are tried even when the first fails, so both read errors show together; their
    // errors carry the web configuration's path, not the PEM file's.
    for (const auto& [file, pem, key] :
         {std::tuple{result.config.certFile, &result.config.certPem, "cert_file"},
          std::tuple{result.config.keyFile, &result.config.keyPem, "key_file"}}) {
        if (!ReadWholeFile(file, kMaxFileBytes, *pem, why))
            result.errors.push_back({path, 0,
                                     std::string("tls_server_config: ") + key + " " + file +
                                         " cannot be read: " + why});
    }
    return result;
}
