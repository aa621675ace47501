// SPDX-License-Identifier: GPL-3.0-or-later
// What the offline device list shows of one recorded session, without its
// widgets: the device tree as the session found it, rebuilt from the
// session history into the main window's device list, and for the chosen
// device the Parameters page (the last values read, with their state
// images) and the Attributes page (attributes, then the definition's
// stored texts as they are).
#pragma once

#include "DeviceTree.h"
#include "ParametersModel.h"
#include "Reports.h"

#include <QPersistentModelIndex>
#include <QStandardItemModel>
#include <optional>
#include <string>

class IViewIcons;
class TLANSessionList;
class TLANObject;

class TOfflineDeviceList {
public:
    // The outcome of Load: whether there is a tree to show, and what the
    // operator is to be told (empty: nothing).
    struct TLoad {
        bool usable = false;
        std::string problem;
    };

    // `history` rebuilds the session into its device list, which this list
    // empties again when it goes. Both are borrowed, as are `icons`.
    TOfflineDeviceList(TLANSessionList& history, const IViewIcons& icons);
    ~TOfflineDeviceList();
    TOfflineDeviceList(const TOfflineDeviceList&) = delete;
    TOfflineDeviceList& operator=(const TOfflineDeviceList&) = delete;

    // Rebuilds the devices of the history's current session. A session
    // whose device list is missing or cannot be read is not usable.
    TLoad Load();
    // The tree afresh, the first device chosen.
    void FillTree();
    // Chooses device `index` of the device list and its node.
    void SelectDevice(int index);
    // Chooses the device of a tree node (none for an invalid node).
    void ShowDevice(const QModelIndex& node);

    // The chosen node's device; null without one.
    TLANObject* Current() const;
    QModelIndex CurrentNode() const { return currentNode_; }
    // The chosen node's text, empty without one.
    QString DeviceName() const;
    // The session report, then per device its device list and parameter
    // list; none while no device is chosen.
    std::optional<TReportDocument> PrintDocument(const std::string& printDate) const;

    TDeviceTreeModel& Tree() { return tree_; }
    TParametersModel& Parameters() { return parameters_; }
    QStandardItemModel& Attributes() { return attributes_; }

private:
    void ShowAttributes();

    TLANSessionList& history_;
    std::string dateBegin_;
    std::string siteName_;
    TDeviceTreeModel tree_;
    TParametersModel parameters_;
    QStandardItemModel attributes_;
    QPersistentModelIndex currentNode_;
};
