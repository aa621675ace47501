// SPDX-License-Identifier: GPL-3.0-or-later
// The 8-bit texts of the Data files and the devices against the UTF-8 of
// the terminal and the command line, through one code page (Qt's ICU
// converters; a code page is not ours to hand-write).
#pragma once

#include <string>

class TTextCodec {
public:
    explicit TTextCodec(std::string codePage = "windows-1252") : codePage_(std::move(codePage)) {}

    std::string ToUtf8(const std::string& bytes) const;
    // Characters the code page lacks come out as its substitute byte, so
    // they match no stored text.
    std::string FromUtf8(const std::string& utf8) const;
    // A text whose origin is mixed (an alarm's words name the device the
    // way it names itself, a site the way the configuration does): kept
    // when it is UTF-8 already, else taken as the code page.
    std::string AsUtf8(const std::string& text) const;

private:
    std::string codePage_;
};

bool IsUtf8(const std::string& text);

// A UTF-8 text as one row's cell: control characters that would move the
// cursor, clear the terminal or start a new row come out as visible escapes
// (\x1b, \r, \n, \t, \u009b for the C1 controls) and a backslash as \\,
// so the output's columns and lines stay those of the table.
std::string VisibleText(const std::string& utf8);
