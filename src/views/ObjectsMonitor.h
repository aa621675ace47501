// SPDX-License-Identifier: GPL-3.0-or-later
// The device tree of the connection window: hubs first with the devices
// behind them and their channel, the bus devices after; an image per device
// type. The device the operator selects is the one the window's other views
// show; a click on a device behind a hub asks for the hub's channel. The
// monitor says so with signals: the window decides what follows.
#pragma once

#include "DeviceTree.h"
#include "ObjectsList.h"
#include "ShownDevice.h"

#include <QObject>

class IViewIcons;
class QLabel;
class QTreeView;

class TObjectsMonitor : public QObject {
    Q_OBJECT
public:
    static constexpr int kDeviceRole = ::kDeviceRole;

    // The list's current device is this tree's selection and nothing more.
    TObjectsMonitor(TObjectsList& objects, QTreeView& tree, QLabel& devName,
                    const IViewIcons& icons);
    ~TObjectsMonitor() override;

    // Empties the tree; nothing is shown.
    void Clear();
    // The tree afresh from the device list. The device shown stays shown
    // when it is still in the list, else the first one is.
    void Rebuild();
    // A device came from discovery: it is selected and shown.
    void DeviceAdded(TLANObject& device);
    // Discovery gave up: devices still incomplete are marked in the tree.
    void DiscoveryIncomplete();
    void SelectDevice(int index);
    // Shows the selected device again in the other views.
    void ShowDevice();
    TLANObject* SelectedDevice() const;
    void TreeClick();

    TDeviceTreeModel& Model() { return model_; }
    TLANObject* Current() const { return shown_.Get(); }

signals:
    // The device the other views must show now; null for none.
    void DeviceShown(TLANObject* device);
    // The tree was filled anew; `any`: it has nodes.
    void TreeFilled(bool any);
    // A device behind a hub was clicked: the hub must switch to `channel`;
    // `address` is the device's.
    void HubChannelClicked(int channel, int address);

private:
    // The tree afresh, `select` (else the first device) selected; the other
    // views are told when that is another device than they show.
    void Refill(const TLANObject* select);

    TObjectsList& objects_;
    QTreeView& tree_;
    QLabel& devName_;
    TDeviceTreeModel model_;
    TShownDevice shown_;
    bool clickAttached_ = false;
    bool markIncomplete_ = false;
};
