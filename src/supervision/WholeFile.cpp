// SPDX-License-Identifier: GPL-3.0-or-later
#include "WholeFile.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

bool ReadWholeFile(const std::string& path, std::uintmax_t limit, std::string& text,
                   std::string& why) {
    std::error_code ec;
    // With error_code, a failed status other than not-found has a type that is not regular, so it
    // is reported as "not a regular file".
    const auto status = std::filesystem::status(path, ec);
    if (status.type() == std::filesystem::file_type::not_found) {
        why = "no such file";
        return false;
    }
    if (status.type() != std::filesystem::file_type::regular) {
        why = "not a regular file";
        return false;
    }
    // If file_size fails, the limit is not checked and the read goes ahead.
    if (const auto size = std::filesystem::file_size(path, ec); !ec && size > limit) {
        why = "larger than " + std::to_string(limit) + " bytes";
        return false;
    }
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        // errno is taken from the failed open.
        why = std::strerror(errno);
        return false;
    }
    std::ostringstream read;
    read << in.rdbuf();
    // Only badbit counts as an error here. Reaching end of file while reading is normal, and an
    // empty file yields "" and true.
    if (in.bad()) {
        why = "read error";
        return false;
    }
    text = read.str();
    return true;
}
