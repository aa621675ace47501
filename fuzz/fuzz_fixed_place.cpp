// SPDX-License-Identifier: GPL-3.0-or-later
// The fixed-place number entry of the parameter format dialog: what an
// operator types into the places, read by the reading rule, and raw numbers
// placed for any FORMAT byte.
#include "FixedPlaceEntry.h"
#include "ValueFormat.h"

#include <cstdint>
#include <cstdlib>
#include <stdexcept>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 5) return 0;
    const int format = data[0];
    const std::uint32_t raw =
        data[1] | (data[2] << 8) | (data[3] << 16) | (static_cast<std::uint32_t>(data[4]) << 24);
    const std::string typed(reinterpret_cast<const char*>(data + 5), size - 5);

    const std::string places = fixedplace::Caption(format).substr(8);
    if (const auto placed = fixedplace::Placed(format, FormatValue(format, raw))) {
        // A placed number fills the places exactly.
        if (placed->size() != places.size()) std::abort();
    }
    fixedplace::InputMask(format);
    if (const auto text = fixedplace::Normalised(typed)) {
        if (text->empty()) std::abort();
        try {
            ParseValue(format, *text);
        } catch (const std::invalid_argument&) {
        }
    }
    return 0;
}
