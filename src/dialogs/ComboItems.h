// SPDX-License-Identifier: GPL-3.0-or-later
// Small helpers for combo boxes shared by the dialogs.
#pragma once

class QComboBox;

// Selects item `index` and shows its text, also in an editable box whose
// text had been typed over; an index that is no item leaves the box with
// no item and no text.
void SelectComboItem(QComboBox& box, int index);
