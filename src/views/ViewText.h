// Texts that come from a device or a Data file are 8-bit characters of one
// code page; the windows show them through it, always as plain text.
#pragma once

#include <QString>
#include <string>

// windows-1252 unless the INI file names another code page.
void SetDeviceCodePage(const std::string& name);
QString DeviceText(const std::string& bytes);
