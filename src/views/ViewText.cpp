#include "ViewText.h"

#include "AnsiText.h"

QString DeviceText(const std::string& bytes) {
    return FromAnsi(bytes);
}
