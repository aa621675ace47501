// SPDX-License-Identifier: GPL-3.0-or-later
#include "SerialDevice.h"

int CharacterTenthBits(const TLineSettings& s) {
    // Data bits outside 4..8 count as 8. For example, 7E2 gives 10*(1+7+1)+20 = 110.
    const int data = s.dataBits >= 4 && s.dataBits <= 8 ? s.dataBits : 8;
    const int parity = s.parity == TParity::None ? 0 : 1;
    const int stop = s.stopBits == TStopBits::Two          ? 20
                     : s.stopBits == TStopBits::OneAndHalf ? 15
                                                           : 10;
    return 10 * (1 + data + parity) + stop;
}
