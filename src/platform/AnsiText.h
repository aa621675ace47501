// SPDX-License-Identifier: GPL-3.0-or-later
// Texts of the Data files, the INI file and the devices are 8-bit
// characters of one code page, the one the INI file names; the widgets show
// Unicode. Every text to and from a device or a file passes here, so that
// a text typed in one place (a password, a name) reaches the device as the
// same bytes as from any other.
#pragma once

#include <QString>
#include <string>

class TIniFile;

inline constexpr const char* kDefaultCodePage = "windows-1252";

// Where the INI file names the code page.
inline constexpr const char* kCodePageSection = "Form1Orv2Main";
inline constexpr const char* kCodePageKey = "CodePage";

// The code page every text goes through from now on. False, and the code
// page unchanged, for a name the system has no converter for.
bool SetTextCodePage(const std::string& name);
const std::string& TextCodePage();

// Takes the INI file's code page (the default when it names none). False
// with the reason in `error` when the name it gives is not a code page the
// system converts; the code page is then the default.
bool UseIniCodePage(const TIniFile& ini, std::string& error);

QString FromAnsi(const std::string& bytes);
// Characters the code page lacks become its substitute byte; Unencodable
// names them beforehand.
std::string ToAnsi(const QString& text);
// The characters of `text` the code page has no byte for, each once, in
// the order they come; empty when the whole text fits.
QString Unencodable(const QString& text);
