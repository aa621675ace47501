// SPDX-License-Identifier: GPL-3.0-or-later
// A label that shows a value (the chosen device, a counter, the device's
// clock) is read out as what it is and what it shows now: "Chosen device:
// Exciter", "Frames sent: 1042". Qt reads a label's accessible name in place
// of its text, so a fixed name hides the value for good. No name at all gives
// the bare value ("0", "CONNECTED") and leaves its meaning to a description
// that readers speak late or not at all, and a caption label beside it cannot
// help: Qt takes a buddy's caption for an edit or a button, never for a label.
// So the name is put together when the reader asks for it, from the label's
// text of that moment: no setText anywhere can leave it stale, and as the
// label keeps no accessible name of its own, Qt tells the reader each time
// the text changes.
#pragma once

class QLabel;
class QString;

// Makes `label` a value label that says `what` it shows before its text.
// Its text is plain text: values come from devices and files, never markup.
QLabel* NameValueLabel(QLabel* label, const QString& what);
