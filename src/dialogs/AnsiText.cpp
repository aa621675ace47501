/*
 * Converts between QString and bytes in the Windows-1252 code page, falling back to Latin-1 when
 * Qt lacks that codec.
 */
#include "AnsiText.h"

#include <QStringDecoder>
#include <QStringEncoder>

namespace {
constexpr const char* kCodePage = "windows-1252";
}

QString FromAnsi(const std::string& bytes) {
    QStringDecoder decode(kCodePage);
    if (!decode.isValid()) return QString::fromLatin1(bytes.data(), qsizetype(bytes.size()));
    return decode(QByteArrayView(bytes.data(), qsizetype(bytes.size())));
}

std::string ToAnsi(const QString& text) {
    QStringEncoder encode(kCodePage);
    // In the Latin-1 fallback, characters it cannot hold become '?'.
    if (!encode.isValid()) return text.toLatin1().toStdString();
    const QByteArray bytes = encode(text);
    return bytes.toStdString();
}
