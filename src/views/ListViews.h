// SPDX-License-Identifier: GPL-3.0-or-later
// The read-only lists of the device windows (parameters, attributes,
// controls, commands, history) look and behave alike: whole rows are
// chosen, no root decoration, alternating colours, fixed column order.
#pragma once

class QTreeView;

QTreeView* NewListView();
