// SPDX-License-Identifier: GPL-3.0-or-later
// The device tree as both the connection window and the offline device
// list draw it: hubs first with the devices behind them and their channel,
// the bus devices after with their children, an image per device type.
#pragma once

#include "ObjectsList.h"

#include <QAbstractItemModel>
#include <memory>
#include <vector>

class IViewIcons;

// The device a node stands for, as a pointer value.
inline constexpr int kDeviceRole = Qt::UserRole + 1;

// The tree of a device list. Filled again, it keeps every node whose device
// is still in the same place, inserts the new ones and tells the view what
// changed; only a tree whose shape changed otherwise is reset.
class TDeviceTreeModel : public QAbstractItemModel {
    Q_OBJECT
public:
    // `icons` may be null (no images).
    explicit TDeviceTreeModel(const IViewIcons* icons, QObject* parent = nullptr);
    ~TDeviceTreeModel() override;

    // The tree of `objects`. With `markIncomplete`, a device whose tables
    // are not all read says so in its node.
    void Fill(const TObjectsList& objects, bool markIncomplete = false);
    void Clear();

    QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override;
    QModelIndex parent(const QModelIndex& child) const override;
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

private:
    struct TNode;
    TNode* NodeOf(const QModelIndex& index) const;
    QModelIndex IndexOf(const TNode* node) const;
    // Whether `old`'s children can become `fresh`'s by insertions alone, at
    // every level.
    static bool Grows(const TNode& old, const TNode& fresh);
    void Merge(TNode& old, TNode& fresh);

    const IViewIcons* icons_;
    std::unique_ptr<TNode> root_;
};

// Null for an invalid node.
TLANObject* NodeDevice(const QModelIndex& node);
// The first node of `device`, searched through every level; invalid when
// the device has none.
QModelIndex FindDeviceNode(const QAbstractItemModel& model, const TLANObject* device);

// Image index of a device type in the tree, -1 for a type without one.
int DeviceTypeImage(int devId);
