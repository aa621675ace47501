// SPDX-License-Identifier: GPL-3.0-or-later
#include "DeviceTree.h"

#include "DeviceTreeOrder.h"
#include "ViewIcons.h"
#include "ViewText.h"

#include <algorithm>
#include <vector>

namespace {

class TTreeBuilder {
public:
    TTreeBuilder(QStandardItemModel& model, const IViewIcons& icons, bool markIncomplete)
        : model_(model), icons_(icons), markIncomplete_(markIncomplete) {}

    QStandardItem* Add(QStandardItem* parent, TLANObject& device, const QString& text) {
        auto* node = new QStandardItem(text);
        node->setEditable(false);
        node->setData(QVariant::fromValue(reinterpret_cast<quintptr>(&device)), kDeviceRole);
        const int image = DeviceTypeImage(device.Definition().Row().devId);
        if (image >= 0) node->setIcon(icons_.DeviceImage(image));
        if (markIncomplete_ && !device.Complete()) {
            // Not by colour alone: the text says it too.
            node->setText(text + " (incomplete)");
            QFont f = node->font();
            f.setItalic(true);
            node->setFont(f);
            node->setToolTip("Not every table of this device could be read");
        }
        (parent ? parent : model_.invisibleRootItem())->appendRow(node);
        return node;
    }

private:
    QStandardItemModel& model_;
    const IViewIcons& icons_;
    bool markIncomplete_;
};

QString Title(const TLANObject& d) {
    return DeviceText(d.Title());
}

} // namespace

int DeviceTypeImage(int devId) {
    switch (devId) {
    case 1:
    case 2:
        return 3;
    case 10:
    case 11:
    case 12:
        return 0;
    case 20:
    case 50:
        return 4;
    case 30:
    case 31:
        return 1;
    case 40:
    case 41:
    case 42:
    case 43:
        return 2;
    case 60:
        return 5;
    case 70:
        return 11;
    case 80:
        return 7;
    case 90:
        return 8;
    default:
        return -1;
    }
}

void FillDeviceTree(QStandardItemModel& model, const TObjectsList& objects, const IViewIcons& icons,
                    bool markIncomplete) {
    model.clear();
    TTreeBuilder tree(model, icons, markIncomplete);
    std::vector<QStandardItem*> items;
    for (const TTreeNode& n : DeviceTreeNodes(objects)) {
        QString text = Title(*n.device);
        if (n.channel >= 0) text += " " + QString::number(n.channel);
        items.push_back(tree.Add(n.parent >= 0 ? items.at(n.parent) : nullptr, *n.device, text));
    }
}

TLANObject* NodeDevice(const QModelIndex& node) {
    if (!node.isValid()) return nullptr;
    return reinterpret_cast<TLANObject*>(node.data(kDeviceRole).value<quintptr>());
}

QModelIndex FindDeviceNode(const QAbstractItemModel& model, const TLANObject* device) {
    if (!device || model.rowCount() == 0) return {};
    const QModelIndexList hits = model.match(
        model.index(0, 0), kDeviceRole, QVariant::fromValue(reinterpret_cast<quintptr>(device)), 1,
        Qt::MatchExactly | Qt::MatchRecursive);
    return hits.isEmpty() ? QModelIndex() : hits.first();
}
