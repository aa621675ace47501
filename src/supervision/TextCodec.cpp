// SPDX-License-Identifier: GPL-3.0-or-later
#include "TextCodec.h"

#include <QByteArray>
#include <QString>
#include <QStringDecoder>
#include <QStringEncoder>
#include <algorithm>
#include <cstdio>

// Returns the bytes unchanged when every one is below 0x80, since those bytes mean the same in
// UTF-8; otherwise they are decoded through the code page.
std::string TTextCodec::ToUtf8(const std::string& bytes) const {
    // The code pages of the Data files agree with ASCII; most texts are.
    if (std::all_of(bytes.begin(), bytes.end(),
                    [](char c) { return static_cast<unsigned char>(c) < 0x80; }))
        return bytes;
    QStringDecoder decode(codePage_.c_str());
    // An unknown code page name gives an invalid decoder, and the bytes then come back as given,
    // not converted.
    if (!decode.isValid()) return bytes;
    const QString text = decode(QByteArray::fromStdString(bytes));
    return text.toUtf8().toStdString();
}

std::string TTextCodec::FromUtf8(const std::string& utf8) const {
    QStringEncoder encode(codePage_.c_str(), QStringConverter::Flag::Default);
    // With an unknown code page the UTF-8 text is returned as it stands.
    if (!encode.isValid()) return utf8;
    const QByteArray bytes =
        encode(QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size())));
    return bytes.toStdString();
}

std::string TTextCodec::AsUtf8(const std::string& text) const {
    // Plain ASCII passes IsUtf8 too and is kept, so only text that fails as UTF-8 goes through the
    // code page.
    return IsUtf8(text) ? text : ToUtf8(text);
}

bool IsUtf8(const std::string& text) {
    // The whole text is decoded once, only to learn whether any sequence was invalid; the decoded
    // string is thrown away. A stateless decoder judges this text alone and keeps nothing for a
    // later call. An empty text has no error and counts as UTF-8.
    QStringDecoder decode(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
    [[maybe_unused]] const QString decoded =
        decode(QByteArrayView(text.data(), static_cast<qsizetype>(text.size())));
    return !decode.hasError();
}

std::string VisibleText(const std::string& utf8) {
    std::string shown;
    // Escaped text only grows, so the input's size is a lower bound for the output.
    shown.reserve(utf8.size());
    for (std::size_t i = 0; i < utf8.size(); ++i) {
        const auto c = static_cast<unsigned char>(utf8[i]);
        char escape[8];
        if (c == '\\') {
            shown += "\\\\";
        } else if (c == '\n') {
            shown += "\\n";
        } else if (c == '\r') {
            shown += "\\r";
        } else if (c == '\t') {
            shown += "\\t";
        } else if (c < 0x20 || c == 0x7F) {
            // Any other C0 control or DEL becomes two hex digits; for example, ESC (0x1B) comes
            // out as \x1b.
            std::snprintf(escape, sizeof escape, "\\x%02x", c);
            shown += escape;
        } else if (c == 0xC2 && i + 1 < utf8.size() &&
                   static_cast<unsigned char>(utf8[i + 1]) >= 0x80 &&
                   static_cast<unsigned char>(utf8[i + 1]) <= 0x9F) {
            // U+0080..U+009F: C1 controls, which some terminals obey.
            std::snprintf(escape, sizeof escape, "\\u%04x",
                          static_cast<unsigned char>(utf8[i + 1]));
            shown += escape;
            // Skips the continuation byte that the escape already shows.
            ++i;
        } else {
            // Every other byte is copied as it is, so UTF-8 multi-byte sequences outside the C1
            // range pass through whole.
            shown += static_cast<char>(c);
        }
    }
    return shown;
}
