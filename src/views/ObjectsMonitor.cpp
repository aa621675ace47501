// SPDX-License-Identifier: GPL-3.0-or-later
#include "ObjectsMonitor.h"

#include <QLabel>
#include <QTreeView>

namespace {

// The channel is bits 4 to 7 of the address: for example 0x35 gives (0x35 >> 4) & 0x0F = 3.
// TreeClick takes 0 as no channel of the device's own.
int Channel(int address) {
    return (address >> 4) & 0x0F;
}

} // namespace

TObjectsMonitor::TObjectsMonitor(TObjectsList& objects, QTreeView& tree, QLabel& devName,
                                 const IViewIcons& icons)
    : objects_(objects), tree_(tree), devName_(devName), model_(&icons), shown_(objects) {
    tree_.setModel(&model_);
    // Clicks do nothing until the first Refill sets clickAttached_, and again after Clear resets
    // it.
    connect(&tree_, &QTreeView::clicked, this, [this] {
        if (clickAttached_) TreeClick();
    });
}

TObjectsMonitor::~TObjectsMonitor() {
    // The view lets go of model_ before that member is destroyed with the monitor.
    tree_.setModel(nullptr);
}

void TObjectsMonitor::Clear() {
    clickAttached_ = false;
    shown_.Set(nullptr);
    markIncomplete_ = false;
    model_.Clear();
    devName_.clear();
    emit DeviceShown(nullptr);
}

void TObjectsMonitor::Rebuild() {
    Refill(shown_.Get());
}

void TObjectsMonitor::Refill(const TLANObject* select) {
    // An empty list goes through Clear, so the other views are told that nothing is shown.
    if (objects_.Count() == 0) {
        Clear();
        return;
    }
    model_.Fill(objects_, markIncomplete_);
    tree_.expandAll();
    clickAttached_ = true;
    // TreeFilled carries whether the top level got any node at all.
    emit TreeFilled(model_.rowCount() > 0);

    // A select that is null or no longer in the list leaves index 0, the first device; with
    // several matches the last one wins.
    int index = 0;
    for (int i = 0; i < objects_.Count(); ++i)
        if (objects_.GetDevice(i) == select) index = i;
    SelectDevice(index);
}

void TObjectsMonitor::DeviceAdded(TLANObject& device) {
    Refill(&device);
}

void TObjectsMonitor::DiscoveryIncomplete() {
    markIncomplete_ = true;
    Rebuild();
}

void TObjectsMonitor::SelectDevice(int index) {
    objects_.SetItemIndex(index);
    TLANObject* device = objects_.GetDevice(index);
    // The tree drawn again around the same device leaves the views as they
    // are: a scan or a set panel goes on.
    const bool same = device && shown_.Is(*device);
    shown_.Set(device);
    const QModelIndex node = FindDeviceNode(model_, device);
    if (node.isValid()) tree_.setCurrentIndex(node);
    devName_.setText(node.isValid() ? node.data().toString() : QString());
    if (!same) emit DeviceShown(device);
}

void TObjectsMonitor::ShowDevice() {
    const QModelIndex node = tree_.currentIndex();
    devName_.setText(node.isValid() ? node.data().toString() : QString());
    emit DeviceShown(shown_.Get());
}

TLANObject* TObjectsMonitor::SelectedDevice() const {
    return NodeDevice(tree_.currentIndex());
}

void TObjectsMonitor::TreeClick() {
    const QModelIndex node = tree_.currentIndex();
    if (!node.isValid()) return;
    TLANObject* clicked = SelectedDevice();
    for (int i = 0; i < objects_.Count(); ++i)
        if (objects_.GetDevice(i) == clicked) {
            objects_.SetItemIndex(i);
            shown_.Set(clicked);
            ShowDevice();
            break;
        }
    // Only a node with a parent node, a device behind a hub, asks for a channel; a top-level click
    // ends here.
    if (!node.parent().isValid() || !clicked) return;
    const int address = clicked->Definition().Row().lanAddress;
    int channel = Channel(address);
    // A device whose own address gives channel 0 takes the channel of its parent node's device,
    // and still nothing is sent when that is 0 too.
    if (channel == 0) {
        const TLANObject* parent = NodeDevice(node.parent());
        channel = parent ? Channel(parent->Definition().Row().lanAddress) : 0;
    }
    if (channel != 0) emit HubChannelClicked(channel, address);
}
