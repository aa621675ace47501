// SPDX-License-Identifier: GPL-3.0-or-later
#include "FrameReceiver.h"

std::optional<TReceivedFrame> TFrameReceiver::Feed(std::uint8_t b) {
    if (!collecting_) {
        if (b == kFrameStart) Start();
        return std::nullopt;
    }
    // An FE inside a frame means the frame lost its tail. What came so far is returned bad with
    // the fault Cut, and Start puts this FE at the head of a new buffer, so the next frame is
    // kept.
    if (b == kFrameStart) {
        TReceivedFrame bad = TakeBad(TLineError::Cut);
        Start();
        return bad;
    }
    buffer_.WriteByte(b);
    // The FF is already in the buffer, so the frame that is judged runs from its FE to its FF.
    if (b == kFrameEnd) {
        collecting_ = false;
        TReceivedFrame r;
        r.frame.Assign(std::move(buffer_.Data()));
        buffer_.Clear();
        UnescapeFrame(r.frame);
        const bool length = CheckFrameLength(r.frame);
        r.good = length && CheckFrameCRC(r.frame);
        // The fault is set even for a good frame. It says Crc whenever the length passed, and it
        // matters only when good is false.
        r.fault = length ? TLineError::Crc : TLineError::Length;
        return r;
    }
    // TakeBad clears collecting_, so the first branch drops later bytes as noise until an FE
    // comes.
    if (buffer_.Size() >= kMaxWireFrameSize) return TakeBad(TLineError::Overlong);
    return std::nullopt;
}

std::optional<TReceivedFrame> TFrameReceiver::Expire() {
    if (!collecting_) return std::nullopt;
    return TakeBad(TLineError::Timeout);
}

void TFrameReceiver::Start() {
    buffer_.Clear();
    buffer_.WriteByte(kFrameStart);
    collecting_ = true;
}

void TFrameReceiver::Reset() {
    buffer_.Clear();
    collecting_ = false;
}

TReceivedFrame TFrameReceiver::TakeBad(TLineError fault) {
    TReceivedFrame r;
    r.fault = fault;
    r.frame.Assign(std::move(buffer_.Data()));
    buffer_.Clear();
    collecting_ = false;
    return r;
}
