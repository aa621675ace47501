// SPDX-License-Identifier: GPL-3.0-or-later
// A small file read whole: a configuration, a password, a certificate.
#pragma once

#include <cstdint>
#include <string>

// The file's bytes; false with the reason ("no such file", "not a regular
// file", "larger than N bytes", the system's words) when it cannot be read
// or is larger than `limit`, which refuses a path to the wrong file (a
// log, a disk image) before it is read into memory.
bool ReadWholeFile(const std::string& path, std::uintmax_t limit, std::string& text,
                   std::string& why);
