// Texts of the Data files, the INI file and the devices are 8-bit
// characters of one code page; the widgets show Unicode.
#pragma once

#include <QString>
#include <string>

QString FromAnsi(const std::string& bytes);
// Characters the code page lacks become its substitute byte.
std::string ToAnsi(const QString& text);
