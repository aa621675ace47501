// SPDX-License-Identifier: GPL-3.0-or-later
// Pick lists, spin boxes and sliders change their value under the mouse
// wheel. A wheel turned to scroll a grid or a form passes over them, and
// without this a pick list in the library editor turned from Linear to
// Temperature and was stored. So in every window a wheel turn reaches such
// a control only while it has the keyboard focus; otherwise it scrolls
// whatever lies beneath, and it never gives the control the focus either.
#pragma once

class QApplication;

// Installs the rule for the whole application; once, before the first
// window is built.
void RequireFocusForWheel(QApplication& app);
