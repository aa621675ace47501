// SPDX-License-Identifier: GPL-3.0-or-later
// A scratch folder that is removed with everything in it.
#pragma once

#include <filesystem>
#include <stdlib.h>
#include <string>

class TTempFolder {
public:
    TTempFolder() {
        char name[] = "/tmp/tvs-test-XXXXXX";
        if (::mkdtemp(name)) path_ = name;
    }
    ~TTempFolder() {
        std::error_code ec;
        if (!path_.empty()) std::filesystem::remove_all(path_, ec);
    }
    TTempFolder(const TTempFolder&) = delete;
    TTempFolder& operator=(const TTempFolder&) = delete;
    const std::string& Path() const { return path_; }

private:
    std::string path_;
};
