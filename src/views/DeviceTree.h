// SPDX-License-Identifier: GPL-3.0-or-later
// The device tree as both the connection window and the offline device
// list draw it: hubs first with the devices behind them and their channel,
// the bus devices after with their children, an image per device type.
#pragma once

#include "ObjectsList.h"

#include <QStandardItemModel>

class IViewIcons;

// The device a node stands for, as a pointer value.
inline constexpr int kDeviceRole = Qt::UserRole + 1;

// Empties `model` and fills it from `objects`. With `markIncomplete`, a
// device whose tables are not all read says so in its node.
void FillDeviceTree(QStandardItemModel& model, const TObjectsList& objects, const IViewIcons& icons,
                    bool markIncomplete = false);
// Null for an invalid node.
TLANObject* NodeDevice(const QModelIndex& node);
// The first node of `device`, searched through every level; invalid when
// the device has none.
QModelIndex FindDeviceNode(const QAbstractItemModel& model, const TLANObject* device);

// Image index of a device type in the tree, -1 for a type without one.
int DeviceTypeImage(int devId);
