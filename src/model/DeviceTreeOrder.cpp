// SPDX-License-Identifier: GPL-3.0-or-later
#include "DeviceTreeOrder.h"

#include "DeviceTypes.h"

#include <algorithm>
#include <functional>
#include <utility>

namespace {

int Channel(int address) {
    return (address >> 4) & 0x0F;
}

class TNodes {
public:
    int Add(int parent, TLANObject* device, int channel = -1) {
        nodes_.push_back({device, parent, channel});
        return static_cast<int>(nodes_.size()) - 1;
    }
    bool Placed(const TLANObject* device) const {
        return std::any_of(nodes_.begin(), nodes_.end(),
                           [&](const TTreeNode& n) { return n.device == device; });
    }
    std::vector<TTreeNode> Take() { return std::move(nodes_); }

private:
    std::vector<TTreeNode> nodes_;
};

} // namespace

std::vector<TTreeNode> DeviceTreeNodes(const TObjectsList& objects) {
    TNodes tree;
    // Hubs first, each with the devices behind it and their channel.
    int hubNode = -1;
    for (int i = 0; i < objects.Count(); ++i) {
        TLANObject* d = objects.GetDevice(i);
        if (!DeviceType::IsHub(d->Definition().Row().devId)) continue;
        hubNode = tree.Add(-1, d);
        const TObjectsList& children = std::as_const(*d).Children();
        for (int k = 0; k < children.Count(); ++k) {
            TLANObject* c = children.GetDevice(k);
            tree.Add(hubNode, c, Channel(c->Definition().Row().lanAddress));
        }
    }
    // The bus devices. One that carries a hub channel in its address is
    // behind the (last) hub although it answers on the bus itself.
    for (int i = 0; i < objects.Count(); ++i) {
        TLANObject* d = objects.GetDevice(i);
        const TDefinitionRow def = d->Definition().Row();
        if (def.owner != 0 || DeviceType::IsHub(def.devId)) continue;
        const int channel = Channel(def.lanAddress);
        const int node =
            hubNode >= 0 && channel != 0 ? tree.Add(hubNode, d, channel) : tree.Add(-1, d);
        const TObjectsList& children = std::as_const(*d).Children();
        for (int k = 0; k < children.Count(); ++k)
            tree.Add(node, children.GetDevice(k));
    }
    // Whatever is left (a device behind a hub that is not in the list):
    // shown rather than lost.
    for (int i = 0; i < objects.Count(); ++i) {
        TLANObject* d = objects.GetDevice(i);
        if (!tree.Placed(d)) tree.Add(-1, d);
    }
    return tree.Take();
}

std::vector<TLANObject*> DeviceTreeOrder(const std::vector<TTreeNode>& nodes) {
    std::vector<std::vector<int>> children(nodes.size());
    std::vector<int> top;
    for (std::size_t i = 0; i < nodes.size(); ++i) {
        const int parent = nodes[i].parent;
        (parent >= 0 && static_cast<std::size_t>(parent) < i ? children[parent] : top)
            .push_back(static_cast<int>(i));
    }
    std::vector<TLANObject*> order;
    order.reserve(nodes.size());
    std::function<void(int)> visit = [&](int i) {
        order.push_back(nodes[i].device);
        for (int c : children[i])
            visit(c);
    };
    for (int i : top)
        visit(i);
    return order;
}
