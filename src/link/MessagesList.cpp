// SPDX-License-Identifier: GPL-3.0-or-later
#include "MessagesList.h"

std::uint16_t Crc16(const std::uint8_t* p, std::size_t n) {
    std::uint16_t c = 0xFFFF;
    for (std::size_t i = 0; i < n; ++i) {
        c = static_cast<std::uint16_t>((c >> 8) | (c << 8));
        c ^= p[i];
        c ^= static_cast<std::uint16_t>((c & 0xFF) >> 4);
        c ^= static_cast<std::uint16_t>(c << 12);
        c ^= static_cast<std::uint16_t>((c & 0xFF) << 5);
    }
    return static_cast<std::uint16_t>(c ^ 0xFFFF);
}

std::uint16_t FrameCRC(const TMemoryStream& frame) {
    const Bytes& b = frame.Data();
    // A stream under 4 bytes has no room for a header and a CRC, and size - 4 would wrap, so the
    // CRC of zero bytes is returned instead.
    if (b.size() < 4) return Crc16(nullptr, 0);
    // The start byte and the last three (CRC low, CRC high, end) are skipped: for a 9-byte frame
    // FE d s q 01 op c c FF the CRC covers the 5 bytes at offsets 1 to 5.
    return Crc16(b.data() + 1, b.size() - 4);
}

void SetFrameCRC(TMemoryStream& frame) {
    Bytes& b = frame.Data();
    if (b.size() < 4) return;
    // The CRC bytes lie outside the range FrameCRC covers, so the zero placeholders a frame is
    // built with do not change the result.
    const std::uint16_t crc = FrameCRC(frame);
    b[b.size() - 3] = static_cast<std::uint8_t>(crc & 0xFF);
    b[b.size() - 2] = static_cast<std::uint8_t>(crc >> 8);
    b[b.size() - 1] = kFrameEnd;
}

bool CheckFrameCRC(const TMemoryStream& frame) {
    const Bytes& b = frame.Data();
    if (b.size() < 4) return false;
    // Stored low byte first, the order SetFrameCRC writes.
    const std::uint16_t stored =
        static_cast<std::uint16_t>(b[b.size() - 3] | (b[b.size() - 2] << 8));
    return stored == FrameCRC(frame);
}

bool CheckFrameLength(const TMemoryStream& frame) {
    const Bytes& b = frame.Data();
    // Size is tested first, so b[4] is read only from a frame of at least 9 bytes; an opcode-only
    // frame has Length 1 and is 9 bytes long.
    return b.size() >= kMinFrameSize && b[4] == b.size() - kFrameOverhead;
}

void EscapeFrame(TMemoryStream& frame) {
    const Bytes& in = frame.Data();
    if (in.size() < 2) return;
    Bytes out;
    // Reserves for the worst case, where every inner byte is doubled.
    out.reserve(in.size() * 2);
    // The first and last bytes are taken to be the frame's start and end and are written back
    // unstuffed; only the bytes between them are stuffed.
    out.push_back(kFrameStart);
    for (std::size_t i = 1; i + 1 < in.size(); ++i) {
        const std::uint8_t b = in[i];
        // FD, FE and FF each become FD followed by their distance from FD, so FE goes out as FD
        // 01; any byte below FD passes unchanged.
        if (b >= kFrameEscape) {
            out.push_back(kFrameEscape);
            out.push_back(static_cast<std::uint8_t>(b - kFrameEscape));
        } else {
            out.push_back(b);
        }
    }
    out.push_back(kFrameEnd);
    frame.Assign(std::move(out));
}

void UnescapeFrame(TMemoryStream& frame) {
    const Bytes& in = frame.Data();
    if (in.size() < kMinFrameSize) return;
    Bytes out;
    out.reserve(in.size());
    out.push_back(kFrameStart);
    // last is the index of the end byte, so the loop sees only the bytes between start and end.
    const std::size_t last = in.size() - 1;
    for (std::size_t i = 1; i < last; ++i) {
        const std::uint8_t b = in[i];
        if (b != kFrameEscape) {
            out.push_back(b);
            continue;
        }
        // An escape as the last byte before the end has nothing to pair with.
        if (i + 1 >= last) {
            out.push_back(kFrameEscape);
            continue;
        }
        // The byte after an escape is consumed either way: FD 01 gives FE, while FD 05 gives a
        // lone FD and the 05 is dropped.
        const std::uint8_t x = in[++i];
        out.push_back(x <= 2 ? static_cast<std::uint8_t>(kFrameEscape + x) : kFrameEscape);
    }
    out.push_back(kFrameEnd);
    frame.Assign(std::move(out));
}

void BuildTurnFrame(TMemoryStream& into, std::uint8_t opcode) {
    // Sequence 0 and Length 1 (the opcode, no body); the two zeros before FF are CRC placeholders
    // that SetFrameCRC fills in.
    into.Assign({kFrameStart, kBroadcastAddress, kProgramAddress, 0, 1, opcode, 0, 0, kFrameEnd});
    SetFrameCRC(into);
}

bool TMessagesList::WaitAndTakeBusy(const std::function<bool()>& pause) {
    while (!TryTakeBusy())
        if (!pause()) return false;
    return true;
}

bool TMessagesList::AddFrame(std::uint8_t dest, std::uint8_t src, const TMemoryStream* body,
                             std::uint8_t opcode) {
    const std::size_t bodySize = body ? body->Size() : 0;
    // Both limits are checked before the counter moves, so a refused frame uses up no sequence
    // number.
    if (bodySize > kMaxBodySize || messages_.size() >= kMaxMessages) return false;
    ++sequence_;
    // The 8-bit counter wraps from 255 to 0, and 0 is skipped.
    if (sequence_ == 0) sequence_ = 1;
    TMemoryStream frame;
    // bodySize + 9 is the exact frame size: Length + 8, with Length = bodySize + 1.
    frame.Data().reserve(bodySize + kFrameOverhead + 1);
    frame.WriteByte(kFrameStart);
    frame.WriteByte(dest);
    frame.WriteByte(src);
    frame.WriteByte(sequence_);
    frame.WriteByte(static_cast<std::uint8_t>(1 + bodySize));
    frame.WriteByte(opcode);
    if (bodySize > 0) frame.Write(body->Data().data(), bodySize);
    frame.WriteByte(0);
    frame.WriteByte(0);
    frame.WriteByte(kFrameEnd);
    SetFrameCRC(frame);
    return AddCopy(frame);
}

bool TMessagesList::AddCopy(const TMemoryStream& frame) {
    if (messages_.size() >= kMaxMessages) return false;
    messages_.push_back(frame.Data());
    // The count is published after the push, so the other thread, which reads Count without
    // holding Busy, never sees a message that is not there yet.
    UpdateCount();
    return true;
}

const Bytes* TMessagesList::Chosen() const {
    // Current is -1 at the start and after every DeleteMessage, so null here means no message is
    // chosen.
    if (current_ < 0 || static_cast<std::size_t>(current_) >= messages_.size()) return nullptr;
    return &messages_[static_cast<std::size_t>(current_)];
}

void TMessagesList::CopyCurrent(TMemoryStream& into) const {
    if (const Bytes* m = Chosen()) into.Assign(*m);
}

std::uint8_t TMessagesList::ByteAt(std::size_t offset) const {
    const Bytes* m = Chosen();
    return m && offset < m->size() ? (*m)[offset] : 0;
}

void TMessagesList::GetBody(TMemoryStream& into) const {
    into.Clear();
    const Bytes* m = Chosen();
    // The body starts at offset 6, after the opcode; a Length under 2 means the message carries
    // the opcode alone and the body stays empty.
    if (!m || m->size() < 6) return;
    const std::size_t length = (*m)[4];
    if (length < 2) return;
    // A message is only as long as it is: a Length byte that promises more
    // than the frame holds yields what is there.
    const std::size_t available = m->size() - 6;
    // available counts every byte from offset 6 to the end of the message. For an 11-byte message
    // with Length 3, n = min(2, 5) = 2: the bytes at offsets 6 and 7.
    const std::size_t n = std::min(length - 1, available);
    into.Assign(Bytes(m->begin() + 6, m->begin() + 6 + static_cast<std::ptrdiff_t>(n)));
}

void TMessagesList::DeleteMessage(int index) {
    if (index >= 0 && static_cast<std::size_t>(index) < messages_.size()) {
        messages_.erase(messages_.begin() + index);
        UpdateCount();
    }
    // Current is cleared even for an ignored index; TakeNext sets it to 0 again before each copy.
    current_ = -1;
}

void TMessagesList::FreeAll() {
    messages_.clear();
    UpdateCount();
}
