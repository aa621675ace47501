#include "ViewText.h"

#include <QByteArray>
#include <QStringDecoder>

namespace {
std::string& CodePage() {
    static std::string name = "windows-1252";
    return name;
}
} // namespace

void SetDeviceCodePage(const std::string& name) {
    CodePage() = name;
}

QString DeviceText(const std::string& bytes) {
    QStringDecoder decode(CodePage().c_str());
    // Without a converter for the code page, Latin-1 keeps every byte.
    if (!decode.isValid()) return QString::fromLatin1(bytes.data(), qsizetype(bytes.size()));
    return decode(QByteArray::fromStdString(bytes));
}
