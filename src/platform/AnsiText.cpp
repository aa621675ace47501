// SPDX-License-Identifier: GPL-3.0-or-later
#include "AnsiText.h"

#include "IniFile.h"

#include <QList>
#include <QStringDecoder>
#include <QStringEncoder>

namespace {
std::string& CodePage() {
    static std::string name = kDefaultCodePage;
    return name;
}
} // namespace

bool SetTextCodePage(const std::string& name) {
    // A code page must convert both ways: a name only one direction knows
    // would store texts that read back differently.
    if (!QStringDecoder(name.c_str()).isValid() || !QStringEncoder(name.c_str()).isValid())
        return false;
    CodePage() = name;
    return true;
}

const std::string& TextCodePage() {
    return CodePage();
}

bool UseIniCodePage(const TIniFile& ini, std::string& error) {
    const std::string name = ini.ReadString(kCodePageSection, kCodePageKey, kDefaultCodePage);
    if (SetTextCodePage(name)) return true;
    SetTextCodePage(kDefaultCodePage);
    error = std::string(kCodePageKey) + "=" + name + " in [" + kCodePageSection +
            "] is not a code page this system converts; texts are read and written as " +
            kDefaultCodePage;
    return false;
}

// Without a converter for even the default code page (a toolkit built
// without one), Latin-1 keeps every byte as it is.
QString FromAnsi(const std::string& bytes) {
    QStringDecoder decode(CodePage().c_str());
    if (!decode.isValid()) return QString::fromLatin1(bytes.data(), qsizetype(bytes.size()));
    return decode(QByteArrayView(bytes.data(), qsizetype(bytes.size())));
}

std::string ToAnsi(const QString& text) {
    QStringEncoder encode(CodePage().c_str());
    if (!encode.isValid()) return text.toLatin1().toStdString();
    const QByteArray bytes = encode(text);
    return bytes.toStdString();
}

QString Unencodable(const QString& text) {
    QString missing;
    const QList<uint> chars = text.toUcs4();
    for (const uint code : chars) {
        const char32_t c = code;
        const QString one = QString::fromUcs4(&c, 1);
        if (FromAnsi(ToAnsi(one)) != one && !missing.contains(one)) missing += one;
    }
    return missing;
}
