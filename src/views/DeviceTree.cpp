#include "DeviceTree.h"

#include "ViewIcons.h"
#include "ViewText.h"

#include <algorithm>
#include <vector>

namespace {

constexpr int kHubType = 90;

int Channel(int address) {
    return (address >> 4) & 0x0F;
}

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
        placed_.push_back(&device);
        return node;
    }
    bool Placed(const TLANObject* device) const {
        return std::find(placed_.begin(), placed_.end(), device) != placed_.end();
    }

private:
    QStandardItemModel& model_;
    const IViewIcons& icons_;
    bool markIncomplete_;
    std::vector<const TLANObject*> placed_;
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
    // Hubs first, each with the devices behind it and their channel.
    QStandardItem* hubNode = nullptr;
    for (int i = 0; i < objects.Count(); ++i) {
        TLANObject* d = objects.GetDevice(i);
        if (d->Definition().Row().devId != kHubType) continue;
        hubNode = tree.Add(nullptr, *d, Title(*d));
        const TObjectsList& children = std::as_const(*d).Children();
        for (int k = 0; k < children.Count(); ++k) {
            TLANObject* c = children.GetDevice(k);
            const int channel = Channel(c->Definition().Row().lanAddress);
            tree.Add(hubNode, *c, Title(*c) + " " + QString::number(channel));
        }
    }
    // The bus devices. One that carries a hub channel in its address is
    // behind the (last) hub although it answers on the bus itself.
    for (int i = 0; i < objects.Count(); ++i) {
        TLANObject* d = objects.GetDevice(i);
        const TDefinitionRow def = d->Definition().Row();
        if (def.owner != 0 || def.devId == kHubType) continue;
        const int channel = Channel(def.lanAddress);
        QStandardItem* node =
            hubNode && channel != 0
                ? tree.Add(hubNode, *d, Title(*d) + " " + QString::number(channel))
                : tree.Add(nullptr, *d, Title(*d));
        const TObjectsList& children = std::as_const(*d).Children();
        for (int k = 0; k < children.Count(); ++k)
            tree.Add(node, *children.GetDevice(k), Title(*children.GetDevice(k)));
    }
    // Whatever is left (a device behind a hub that is not in the list):
    // shown rather than lost.
    for (int i = 0; i < objects.Count(); ++i) {
        TLANObject* d = objects.GetDevice(i);
        if (!tree.Placed(d)) tree.Add(nullptr, *d, Title(*d));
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
