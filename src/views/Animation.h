// SPDX-License-Identifier: GPL-3.0-or-later
// The moments the operator waits on, as the status panel's indicator shows
// them: probing the ports or opening a session, a session running, a
// session closing; None stops it.
#pragma once

enum class TAnimation { None, Probing, Running, Closing };
