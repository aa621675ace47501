// SPDX-License-Identifier: GPL-3.0-or-later
// SMS through a GSM modem on a serial port of the supervising machine, in
// text mode: AT+CMGF=1, AT+CMGS="NUMBER", the text, Ctrl-Z; and the
// messages people send back, listed with AT+CMGL, each read with AT+CMGR
// and deleted with AT+CMGD once taken.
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
// the '+' of an international number, and the separators (space, '-',
// '(', ')', '.') dropped. "+49 151-12345" and "004915112345" are the same
// number; a national number ("015112345") is only ever the same national
// number, because which country it belongs to is nowhere to be known.
// Anything else (a sender's name, a '+' inside, no digit at all) is no
// number: empty, which matches none.
std::string NormalisedNumber(const std::string& number);

// Text from outside as a log line quotes it: control characters, the
// quote and the backslash as C escapes, so that none can end the line
// or the quotes.
std::string SmsShown(const std::string& text);

// What a received text asks: "ACK ID" acknowledges the alarm ID, "ACK"
// alone (the answer "" here) the last alarm sent to the sender. The word
// in any case, spaces around it ignored. None for any other text.
std::optional<std::string> SmsAcknowledgement(const std::string& text);

// A message the modem received, where its storage holds it.
struct TSmsReceived {
    int index = 0;
    std::string from;
    std::string text;

    friend bool operator==(const TSmsReceived&, const TSmsReceived&) = default;
};

// Text mode shows a message's text as it came, line breaks and all, so
// any line of it may look like a header or a final result of the modem's
// own. The listing (AT+CMGL) is read for the indices it names and nothing
// else; each message is then read alone (AT+CMGR=INDEX), whose reply
// begins with its one header: the sender comes from there, never from a
// line a text could hold.

// The modem's answer to AT+CMGL, as far as it came. It ends at the first
// line that is a final result (OK or an error) other than a header's
// first line of text; an index a text names is only read (and found
// missing or someone else's message), so the indices before that end are
// the ones to read. The error counts only when no header came before it.
struct TSmsListing {
    std::vector<int> indices;
    bool complete = false;
    std::string error;
};
TSmsListing ParseSmsListing(const std::string& answer);

// The modem's answer to AT+CMGR=INDEX, as far as it came: the message
// (`found`: its header came first) with the sender its header names and
// the lines after it as the text, up to the final result. A text that
// holds a line like a final result ends early, and what follows it is
// left to be drained, not read as the next answer.
struct TSmsReading {
    bool found = false;
    std::string from;
    std::string text;
    bool complete = false;
    // The error the modem answered instead of the message.
    std::string error;
};
TSmsReading ParseSmsReading(const std::string& answer);

// The GSM modem as the service uses it: a channel for messages, and the
// inbox for the answers.
class ISmsModem : public INotifyChannel {
public:
    using TInboxDone = std::function<void(bool ok, const std::vector<TSmsReceived>& received,
                                          const std::string& error)>;
    // `kept`: the indices not deleted (every one when the modem could not
    // be opened), and why.
    using TDeleteDone = std::function<void(const std::vector<int>& kept, const std::string& error)>;
    // Every message the modem holds. `done` is called exactly once, on the
    // event loop of the thread that made the channel.
    virtual void ReadInbox(TInboxDone done) = 0;
    // Deletes the messages at these indices, so that none is taken twice;
    // one the modem refuses does not stop the others.
    virtual void DeleteFromInbox(std::vector<int> indices, TDeleteDone done) = 0;
};

// The modem at `port` (a device path), opened exclusively with the UUCP
// lock for each message or look at the inbox and closed after it. Uses of
// the modem take turns; each step of a dialogue may take up to `timeout`.
std::unique_ptr<ISmsModem> MakeSmsChannel(std::string port, std::chrono::milliseconds timeout);
