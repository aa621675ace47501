// SPDX-License-Identifier: GPL-3.0-or-later
// SMS through a GSM modem on a serial port of the supervising machine, in
// text mode: AT+CMGF=1, AT+CMGS="NUMBER", the text, Ctrl-Z; and the
// messages people send back, listed with AT+CMGL and deleted with
// AT+CMGD once taken.
#pragma once

#include "Channels.h"

#include <optional>
#include <string>
#include <vector>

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

// A number as two numbers are compared: its digits, "00" at the start as
// the '+' of an international number, every other character dropped.
// "+49 151-12345" and "004915112345" are the same number; a national
// number ("015112345") is only ever the same national number, because
// which country it belongs to is nowhere to be known.
std::string NormalisedNumber(const std::string& number);

// What a received text asks: "ACK ID" acknowledges the alarm ID, "ACK"
// alone (the answer "" here) the last alarm sent to the sender. The word
// in any case, spaces around it ignored. None for any other text.
std::optional<std::string> SmsAcknowledgement(const std::string& text);

// A message the modem received, where its storage holds it.
struct TSmsReceived {
    // 0 when the modem's listing named none.
    int index = 0;
    std::string from;
    std::string text;

    friend bool operator==(const TSmsReceived&, const TSmsReceived&) = default;
};

// The modem's answer to AT+CMGL in text mode, as far as it came: the
// messages listed, and whether the final OK (or an error) ended it. A
// header's next line is its text, whatever it says; further lines up to
// the next header or the final result belong to it too.
struct TSmsListing {
    std::vector<TSmsReceived> messages;
    bool complete = false;
    // The error that ended it, when one did.
    std::string error;
};
TSmsListing ParseSmsListing(const std::string& answer);

// The GSM modem as the service uses it: a channel for messages, and the
// inbox for the answers.
class ISmsModem : public INotifyChannel {
public:
    using TInboxDone = std::function<void(bool ok, const std::vector<TSmsReceived>& received,
                                          const std::string& error)>;
    // Every message the modem holds. `done` is called exactly once, on the
    // calling thread's event loop.
    virtual void ReadInbox(TInboxDone done) = 0;
    // Deletes the messages at these indices, so that none is taken twice.
    virtual void DeleteFromInbox(std::vector<int> indices, TDone done) = 0;
};

// The modem at `port` (a device path), opened exclusively with the UUCP
// lock for each message or look at the inbox and closed after it. Uses of
// the modem take turns; each step of a dialogue may take up to `timeout`.
std::unique_ptr<ISmsModem> MakeSmsChannel(std::string port, std::chrono::milliseconds timeout);
