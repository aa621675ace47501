// SPDX-License-Identifier: GPL-3.0-or-later
// Where each device stands in the device tree that the windows show and the
// offline report prints: the hubs first with the devices behind them and
// their channel, then the bus devices with their children. One place, so
// that the printed order is the order the operator sees.
#pragma once

#include "ObjectsList.h"

#include <vector>

struct TTreeNode {
    TLANObject* device = nullptr;
    // The node's parent: an index into the same list, -1 at the top.
    int parent = -1;
    // The hub channel shown after the device's title; -1 for none.
    int channel = -1;
};

// The nodes in the order they are added to the tree: a node's parent comes
// before it, but a device placed behind a hub later comes after the other
// top-level nodes.
std::vector<TTreeNode> DeviceTreeNodes(const TObjectsList& objects);
// The tree's devices as read from top to bottom with every node open:
// each node, then its children, at every level.
std::vector<TLANObject*> DeviceTreeOrder(const std::vector<TTreeNode>& nodes);
