// SPDX-License-Identifier: GPL-3.0-or-later
// Texts that come from a device or a Data file are 8-bit characters of one
// code page; the windows show them through it, always as plain text.
#pragma once

#include <QString>
#include <string>

// The INI file's code page (AnsiText.h).
QString DeviceText(const std::string& bytes);
