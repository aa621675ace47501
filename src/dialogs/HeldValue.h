// SPDX-License-Identifier: GPL-3.0-or-later
// Spin boxes that show what a device holds even where the operator may not
// choose it, so that opening a dialog and closing it with Ok never changes
// a setting the operator did not touch.
#pragma once

class QSpinBox;

// Shows `value` in `box`, whose own range is lo..hi. A value outside that
// range is shown as it is, with a tool tip that says it is kept; the
// operator's first change brings the box into lo..hi, from where the
// outside value cannot be chosen again. Call once per box.
void ShowHeldValue(QSpinBox& box, int lo, int hi, int value);
