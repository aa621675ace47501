// SPDX-License-Identifier: GPL-3.0-or-later
#include "TablesUtils.h"

#include <array>

namespace {
// The texts sit in enum order, so a type's byte value indexes its own text directly. Each text,
// "Unknow" and the spaced ones included, goes into files exactly as written.
const std::array<std::string, kFieldTypeCount> kTypeTexts = {
    "Unknow",      "Autoincrement", "Key",        "Boolean",    "Bit",
    "Byte",        "Word",          "DWord",      "SmallInt",   "Integer",
    "LongInt",     "LargeInt",      "Currency",   "Float",      "Binary",
    "HEX",         "BCD",           "String",     "DateTime",   "Date",
    "Time",        "Short Date",    "Short Time", "Field Type", "Data Access Mode",
    "Array",       "List",          "Table",      "BMP",        "Memo",
    "Remote Data", "Interface",     "Event",
};
const std::array<std::string, kFieldKindCount> kKindTexts = {
    "Data", "Calculated", "Lookup", "InternalCalc", "Aggregate",
};
} // namespace

const std::string& FieldTypeName(TIDFieldType type) {
    // A stored byte beyond the table, such as 40, fails the bound and answers "Unknow" instead of
    // reading past the array.
    return type < kFieldTypeCount ? kTypeTexts[type] : kTypeTexts[idfUnknown];
}

TIDFieldType FieldTypeFromName(std::string_view text) {
    // The search checks all 33 texts. Since all of them differ, each text maps back to exactly one
    // type: "Short Date" gives idfShortDate, and "short date" gives idfUnknown.
    for (int i = 0; i < kFieldTypeCount; ++i)
        if (kTypeTexts[i] == text) return static_cast<TIDFieldType>(i);
    return idfUnknown;
}

const std::string& FieldKindName(std::uint8_t kind) {
    // Kind bytes 5 to 255 all fall back to "Data".
    return kind < kFieldKindCount ? kKindTexts[kind] : kKindTexts[fkData];
}

std::uint8_t FieldKindFromName(std::string_view text) {
    for (int i = 0; i < kFieldKindCount; ++i)
        if (kKindTexts[i] == text) return static_cast<std::uint8_t>(i);
    return fkData;
}
