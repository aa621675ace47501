// SPDX-License-Identifier: GPL-3.0-or-later
// SMS through a GSM modem on a serial port of the supervising machine, in
// text mode: AT+CMGF=1, AT+CMGS="NUMBER", the text, Ctrl-Z.
#pragma once

#include "Channels.h"

#include <string>

// One SMS of at most 160 characters of the GSM 7-bit alphabet, as the
// modem's text mode takes it. Each character outside printable ASCII (the
// part of the GSM alphabet that text mode carries unchanged) and the
// backquote, which GSM lacks, becomes '?'; the characters GSM sends as two
// ([ ] { } \ ^ ~ |) count two. When the whole does not fit, `text` is cut
// and ends in "..." so that `tail` (the alarm's id, which acknowledges it)
// always stays whole.
std::string SmsText(const std::string& text, const std::string& tail);

// What a notification says by SMS: the summary, value, limit and time,
// then the alarm's id and the message's reference ("#SEQUENCE", the same
// when a message is sent again after a restart).
std::string SmsMessage(const TNotification& message);

// The modem at `port` (a device path), opened exclusively with the UUCP
// lock for each message and closed after it. Messages take turns; each
// step of the dialogue may take up to `timeout`.
std::unique_ptr<INotifyChannel> MakeSmsChannel(std::string port, std::chrono::milliseconds timeout);
