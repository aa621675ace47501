// SPDX-License-Identifier: GPL-3.0-or-later
// What a serial device server sends: the Telnet stream with the
// COM-PORT-OPTION, fed in pieces whose sizes the input picks, and the
// address texts of network lines.
#include "ComPortClient.h"
#include "NetSerial.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    (void)ParseNetAddress(std::string(reinterpret_cast<const char*>(data), size));
    if (size == 0) return 0;
    const std::size_t chunk = 1 + data[0] % 16;
    TComPortClient whole, pieces;
    TBytes wholeData, wholeReply, pieceData, pieceReply;
    whole.Receive(data + 1, size - 1, wholeData, wholeReply);
    for (std::size_t i = 1; i < size; i += chunk)
        pieces.Receive(data + i, std::min(chunk, size - i), pieceData, pieceReply);
    // However the stream is cut, the line bytes and the answers are the same,
    // and a line byte is never made up: there are no more than came in.
    if (wholeData != pieceData || wholeReply != pieceReply) __builtin_trap();
    if (wholeData.size() > size) __builtin_trap();
    if (whole.ModemState() != pieces.ModemState() || !(whole.Settings() == pieces.Settings()))
        __builtin_trap();
    return 0;
}
