// SPDX-License-Identifier: GPL-3.0-or-later
#include "DeviceTree.h"

#include "DeviceTreeOrder.h"
#include "ViewIcons.h"
#include "ViewText.h"

#include <QFont>
#include <QIcon>

namespace {

QString Title(const TLANObject& d) {
    return DeviceText(d.Title());
}

} // namespace

// One row of the tree. The root has no device, and a device's serial is what identifies its row
// when a new tree is merged into the old one.
struct TDeviceTreeModel::TNode {
    TLANObject* device = nullptr;
    std::uint64_t serial = 0;
    QString text;
    int image = -1;
    bool incomplete = false;
    TNode* parent = nullptr;
    std::vector<std::unique_ptr<TNode>> children;

    // Finds the position among the parent's children by a linear search; the root answers 0.
    int Row() const {
        if (!parent) return 0;
        for (std::size_t i = 0; i < parent->children.size(); ++i)
            if (parent->children[i].get() == this) return static_cast<int>(i);
        return 0;
    }
    // Serial is left out because Merge compares only nodes whose serials already match.
    bool SameLook(const TNode& o) const {
        return text == o.text && image == o.image && incomplete == o.incomplete &&
               device == o.device;
    }
};

TDeviceTreeModel::TDeviceTreeModel(const IViewIcons* icons, QObject* parent)
    : QAbstractItemModel(parent), icons_(icons), root_(std::make_unique<TNode>()) {}

TDeviceTreeModel::~TDeviceTreeModel() = default;

void TDeviceTreeModel::Clear() {
    // An empty tree is not reset again, so the view gets no needless reset.
    if (root_->children.empty()) return;
    beginResetModel();
    root_->children.clear();
    endResetModel();
}

void TDeviceTreeModel::Fill(const TObjectsList& objects, bool markIncomplete) {
    auto fresh = std::make_unique<TNode>();
    std::vector<TNode*> made;
    // A node's parent is an index into `made`, which is filled in list order, so every parent must
    // come before its children; at() throws otherwise.
    for (const TTreeNode& n : DeviceTreeNodes(objects)) {
        TNode* parent = n.parent >= 0 ? made.at(static_cast<std::size_t>(n.parent)) : fresh.get();
        auto node = std::make_unique<TNode>();
        node->device = n.device;
        node->serial = n.device->Serial();
        node->text = Title(*n.device);
        // In words: a mode after the title is a number too ("TV Exciter 1").
        if (n.channel >= 0) node->text += QStringLiteral(" (HUB %1)").arg(n.channel);
        node->image = DeviceTypeImage(n.device->Definition().Row().devId);
        node->incomplete = markIncomplete && !n.device->Complete();
        node->parent = parent;
        made.push_back(node.get());
        parent->children.push_back(std::move(node));
    }
    // When the old tree is not contained, in order, in the new one, the whole model is reset;
    // otherwise only rows are inserted and changed, which avoids a reset of the view.
    if (!Grows(*root_, *fresh)) {
        beginResetModel();
        root_ = std::move(fresh);
        endResetModel();
        return;
    }
    Merge(*root_, *fresh);
}

// True when, at every level, the old children appear in the new ones in the same order, matched by
// serial and allowed to have gaps. Old [A, C] against new [A, B, C] is true; old [C, A] against
// new [A, C] is false, because A is looked for only after C.
bool TDeviceTreeModel::Grows(const TNode& old, const TNode& fresh) {
    std::size_t j = 0;
    for (const auto& o : old.children) {
        while (j < fresh.children.size() && fresh.children[j]->serial != o->serial)
            ++j;
        if (j == fresh.children.size() || !Grows(*o, *fresh.children[j])) return false;
        ++j;
    }
    return true;
}

// Relies on Grows: each new child either matches the old child at the same position or is inserted
// there. Old [A, C] and new [A, B, C] keep A, insert B at row 1, then keep C, now at row 2.
void TDeviceTreeModel::Merge(TNode& old, TNode& fresh) {
    // Inserting rows under `old` does not change `old`'s own index, so this is computed once.
    const QModelIndex at = IndexOf(&old);
    for (std::size_t j = 0; j < fresh.children.size(); ++j) {
        TNode& f = *fresh.children[j];
        const bool kept = j < old.children.size() && old.children[j]->serial == f.serial;
        if (!kept) {
            const int row = static_cast<int>(j);
            beginInsertRows(at, row, row);
            fresh.children[j]->parent = &old;
            // An inserted node brings its whole subtree, so there is no recursion into it.
            old.children.insert(old.children.begin() + row, std::move(fresh.children[j]));
            endInsertRows();
            continue;
        }
        TNode& o = *old.children[j];
        if (!o.SameLook(f)) {
            o.device = f.device;
            o.text = f.text;
            o.image = f.image;
            o.incomplete = f.incomplete;
            const QModelIndex changed = IndexOf(&o);
            emit dataChanged(changed, changed);
        }
        // Recursion runs even on unchanged rows, to pick up their new children.
        Merge(o, f);
    }
}

TDeviceTreeModel::TNode* TDeviceTreeModel::NodeOf(const QModelIndex& index) const {
    // An invalid index stands for the root; any other index carries its TNode.
    return index.isValid() ? static_cast<TNode*>(index.internalPointer()) : root_.get();
}

QModelIndex TDeviceTreeModel::IndexOf(const TNode* node) const {
    if (!node || node == root_.get()) return {};
    return createIndex(node->Row(), 0, const_cast<TNode*>(node));
}

QModelIndex TDeviceTreeModel::index(int row, int column, const QModelIndex& parent) const {
    const TNode* p = NodeOf(parent);
    if (column != 0 || row < 0 || row >= static_cast<int>(p->children.size())) return {};
    return createIndex(row, 0, p->children[static_cast<std::size_t>(row)].get());
}

QModelIndex TDeviceTreeModel::parent(const QModelIndex& child) const {
    if (!child.isValid()) return {};
    return IndexOf(NodeOf(child)->parent);
}

int TDeviceTreeModel::rowCount(const QModelIndex& parent) const {
    // Only column 0 has children.
    if (parent.column() > 0) return 0;
    return static_cast<int>(NodeOf(parent)->children.size());
}

int TDeviceTreeModel::columnCount(const QModelIndex&) const {
    return 1;
}

QVariant TDeviceTreeModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid()) return {};
    const TNode& n = *NodeOf(index);
    switch (role) {
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole:
        // Not by colour alone: the text says it too.
        return n.incomplete ? n.text + " (incomplete)" : n.text;
    case Qt::DecorationRole:
        if (icons_ && n.image >= 0) return icons_->DeviceImage(n.image);
        return {};
    case Qt::FontRole:
        if (n.incomplete) {
            QFont f;
            f.setItalic(true);
            return f;
        }
        return {};
    case Qt::ToolTipRole:
        if (n.incomplete) return QStringLiteral("Not every table of this device could be read");
        return {};
    case kDeviceRole:
        // The device pointer is passed as an integer so that NodeDevice and FindDeviceNode can
        // recover it.
        return QVariant::fromValue(reinterpret_cast<quintptr>(n.device));
    default:
        return {};
    }
}

Qt::ItemFlags TDeviceTreeModel::flags(const QModelIndex& index) const {
    return index.isValid() ? Qt::ItemIsEnabled | Qt::ItemIsSelectable : Qt::NoItemFlags;
}

// Any devId that is not listed gets kNoDeviceImage.
int DeviceTypeImage(int devId) {
    switch (devId) {
    case 1:
    case 2:
        return kServerImage;
    case 10:
    case 11:
    case 12:
        return kExciterImage;
    case 20:
    case 50:
        return kControllerImage;
    case 30:
    case 31:
        return kAmplifierImage;
    case 40:
    case 41:
    case 42:
    case 43:
        return kDriverImage;
    case 60:
        return kModemControllerImage;
    case 70:
        return kGsmModemControllerImage;
    case 80:
        return kRdsEncoderImage;
    case 90:
        return kHubImage;
    default:
        return kNoDeviceImage;
    }
}

TLANObject* NodeDevice(const QModelIndex& node) {
    if (!node.isValid()) return nullptr;
    // A row without a device gives null.
    return reinterpret_cast<TLANObject*>(node.data(kDeviceRole).value<quintptr>());
}

QModelIndex FindDeviceNode(const QAbstractItemModel& model, const TLANObject* device) {
    // A null device or an empty model gives an invalid index.
    if (!device || model.rowCount() == 0) return {};
    // Looks for the exact pointer at every level of the tree and keeps only the first hit.
    const QModelIndexList hits = model.match(
        model.index(0, 0), kDeviceRole, QVariant::fromValue(reinterpret_cast<quintptr>(device)), 1,
        Qt::MatchExactly | Qt::MatchRecursive);
    return hits.isEmpty() ? QModelIndex() : hits.first();
}
