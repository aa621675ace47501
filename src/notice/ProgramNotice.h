// SPDX-License-Identifier: GPL-3.0-or-later
// What every program of the project says about itself: its version, who
// holds its copyright and under which licence it may be shared.
#pragma once

#include <string>
#include <string_view>

namespace notice {

// The project's version, "0.1".
extern const char* const kVersion;
// "Copyright (C) YEAR HOLDER".
extern const char* const kCopyright;
// The licence's short notice: that the program is free software, under
// which licence, and that it comes without warranty. Paragraphs are
// separated by an empty line; no line breaks inside them.
extern const char* const kLicenceNotice;

// The answer to --version: "PROGRAM VERSION", the copyright, the licence
// in one line and that there is no warranty, each line ending in '\n'.
std::string VersionText(std::string_view program);

} // namespace notice
