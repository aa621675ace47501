// The device tree of the connection window: hubs first with the devices
// behind them and their channel, the bus devices after; an image per device
// type; the selected device shown in the four other views; a click on a
// device behind a hub switches the hub to its channel.
#pragma once

#include "DeviceTree.h"
#include "ObjectsList.h"

#include <QObject>
#include <QStandardItemModel>

class IViewIcons;
class QLabel;
class QTreeView;
class TFrame1ConnectedWin;

class TObjectsMonitor : public QObject {
    Q_OBJECT
public:
    static constexpr int kDeviceRole = ::kDeviceRole;

    TObjectsMonitor(TFrame1ConnectedWin& frame, TObjectsList& objects, QTreeView& tree,
                    QLabel& devName, const IViewIcons& icons);
    ~TObjectsMonitor() override;

    // Empties the tree and the four other views; they let go of every device.
    void Clear();
    // The tree afresh from the device list. The device shown stays shown
    // when it is still in the list, else the first one is.
    void Rebuild();
    void DeviceAdded(TLANObject& device);
    // Discovery gave up: devices still incomplete are marked in the tree.
    void DiscoveryIncomplete();
    void SelectDevice(int index);
    void ShowDevice();
    TLANObject* SelectedDevice() const;
    void TreeClick();
    void ShowParamTools();
    void HideParamTools();

    QStandardItemModel& Model() { return model_; }
    TLANObject* Current() const { return current_; }

private:
    TFrame1ConnectedWin& frame_;
    TObjectsList& objects_;
    QTreeView& tree_;
    QLabel& devName_;
    const IViewIcons& icons_;
    QStandardItemModel model_;
    TLANObject* current_ = nullptr;
    bool clickAttached_ = false;
    bool markIncomplete_ = false;
};

// Types whose state byte drives the four indicators and the Clear button.
bool ShowsIndicators(int devId);
