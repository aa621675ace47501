#include "ObjectsMonitor.h"

#include "ConnectedWin.h"
#include "EventPump.h"
#include "ViewIcons.h"
#include "ViewText.h"

#include <QLabel>
#include <QTreeView>

namespace {

constexpr int kHubType = 90;
constexpr int kProvisionalImage = 10;
constexpr int kProvisionalSelectedImage = 9;
constexpr long kHubSettleMs = 1000;

int Channel(int address) {
    return (address >> 4) & 0x0F;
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

bool ShowsIndicators(int devId) {
    return devId == 11 || (devId >= 30 && devId <= 32) || (devId >= 40 && devId <= 43);
}

TObjectsMonitor::TObjectsMonitor(TFrame1ConnectedWin& frame, TObjectsList& objects, QTreeView& tree,
                                 QLabel& devName, const IViewIcons& icons)
    : frame_(frame), objects_(objects), tree_(tree), devName_(devName), icons_(icons) {
    tree_.setModel(&model_);
    connect(&tree_, &QTreeView::clicked, this, [this] {
        if (clickAttached_) TreeClick();
    });
    Rebuild();
}

TObjectsMonitor::~TObjectsMonitor() {
    tree_.setModel(nullptr);
}

void TObjectsMonitor::Clear() {
    clickAttached_ = false;
    current_ = nullptr;
    markIncomplete_ = false;
    model_.clear();
    devName_.clear();
    frame_.AttributesView().Clear();
    frame_.ControlsView().Clear();
    frame_.CommandsView().Clear();
    frame_.ParametersView().Clear();
}

QStandardItem* TObjectsMonitor::AddNode(QStandardItem* parent, TLANObject& device,
                                        const QString& text) {
    auto* node = new QStandardItem(text);
    node->setEditable(false);
    node->setData(QVariant::fromValue(reinterpret_cast<quintptr>(&device)), kDeviceRole);
    SetDeviceImage(*node, device);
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

void TObjectsMonitor::SetDeviceImage(QStandardItem& node, TLANObject& device) {
    const int image = DeviceTypeImage(device.Definition().Row().devId);
    if (image >= 0) node.setIcon(icons_.DeviceImage(image));
}

void TObjectsMonitor::Rebuild() {
    TLANObject* shown = objects_.CurrentDevice();
    const bool incomplete = markIncomplete_;
    Clear();
    markIncomplete_ = incomplete;
    if (objects_.Count() == 0) return;
    tree_.setUpdatesEnabled(false);

    std::vector<const TLANObject*> placed;
    const auto title = [](TLANObject& d) { return DeviceText(d.Title()); };
    // Hubs first, each with the devices behind it and their channel.
    QStandardItem* hubNode = nullptr;
    for (int i = 0; i < objects_.Count(); ++i) {
        TLANObject* d = objects_.GetDevice(i);
        if (d->Definition().Row().devId != kHubType) continue;
        hubNode = AddNode(nullptr, *d, title(*d));
        placed.push_back(d);
        const TObjectsList& children = std::as_const(*d).Children();
        for (int k = 0; k < children.Count(); ++k) {
            TLANObject* c = children.GetDevice(k);
            const int channel = Channel(c->Definition().Row().lanAddress);
            AddNode(hubNode, *c, title(*c) + " " + QString::number(channel));
            placed.push_back(c);
        }
    }
    // The bus devices. One that carries a hub channel in its address is
    // behind the (last) hub although it answers on the bus itself.
    for (int i = 0; i < objects_.Count(); ++i) {
        TLANObject* d = objects_.GetDevice(i);
        const TDefinitionRow def = d->Definition().Row();
        if (def.owner != 0 || def.devId == kHubType) continue;
        QStandardItem* node = nullptr;
        const int channel = Channel(def.lanAddress);
        if (hubNode && channel != 0)
            node = AddNode(hubNode, *d, title(*d) + " " + QString::number(channel));
        else
            node = AddNode(nullptr, *d, title(*d));
        placed.push_back(d);
        const TObjectsList& children = std::as_const(*d).Children();
        for (int k = 0; k < children.Count(); ++k) {
            AddNode(node, *children.GetDevice(k), title(*children.GetDevice(k)));
            placed.push_back(children.GetDevice(k));
        }
    }
    // Whatever is left (a device behind a hub that is not in the list):
    // shown rather than lost.
    for (int i = 0; i < objects_.Count(); ++i) {
        TLANObject* d = objects_.GetDevice(i);
        if (std::find(placed.begin(), placed.end(), d) == placed.end())
            AddNode(nullptr, *d, title(*d));
    }
    tree_.expandAll();

    const THubState hub = frame_.Session() ? frame_.Session()->HubState() : THubState{};
    frame_.EnableHubActions(hub.Present && frame_.Connected());
    frame_.ShowHubState(frame_.HubFlags());
    clickAttached_ = true;
    tree_.setUpdatesEnabled(true);

    int index = 0;
    for (int i = 0; i < objects_.Count(); ++i)
        if (objects_.GetDevice(i) == shown) index = i;
    SelectDevice(index);
    if (model_.rowCount() > 0) frame_.ShowDeviceTools();
}

void TObjectsMonitor::DeviceAdded(TLANObject& device) {
    current_ = &device;
    tree_.clearSelection();
    auto* node = new QStandardItem(QString::number(device.Definition().Row().lanAddress));
    node->setEditable(false);
    node->setData(QVariant::fromValue(reinterpret_cast<quintptr>(&device)), kDeviceRole);
    QIcon icon = icons_.DeviceImage(kProvisionalImage);
    icon.addPixmap(icons_.DeviceImage(kProvisionalSelectedImage).pixmap(16), QIcon::Selected);
    node->setIcon(icon);
    model_.appendRow(node);
    SelectDevice(objects_.Count() - 1);
    Rebuild();
}

void TObjectsMonitor::DiscoveryIncomplete() {
    markIncomplete_ = true;
    Rebuild();
}

QModelIndex TObjectsMonitor::FindNode(const TLANObject* device) const {
    if (!device) return {};
    const QModelIndexList hits = model_.match(
        model_.index(0, 0), kDeviceRole, QVariant::fromValue(reinterpret_cast<quintptr>(device)), 1,
        Qt::MatchExactly | Qt::MatchRecursive);
    return hits.isEmpty() ? QModelIndex() : hits.first();
}

void TObjectsMonitor::SelectDevice(int index) {
    objects_.SetItemIndex(index);
    current_ = objects_.CurrentDevice();
    const QModelIndex node = FindNode(current_);
    if (!node.isValid()) return;
    tree_.setCurrentIndex(node);
    ShowDevice();
}

void TObjectsMonitor::ShowDevice() {
    const QModelIndex node = tree_.currentIndex();
    devName_.setText(node.isValid() ? node.data().toString() : QString());
    if (current_ && ShowsIndicators(current_->Definition().Row().devId))
        ShowParamTools();
    else
        HideParamTools();
    frame_.ParametersView().UpdateIndicators();
    frame_.AttributesView().Rebuild();
    frame_.ControlsView().Rebuild();
    frame_.CommandsView().Rebuild();
    frame_.ParametersView().Rebuild();
}

TLANObject* TObjectsMonitor::SelectedDevice() const {
    const QModelIndex node = tree_.currentIndex();
    if (!node.isValid()) return nullptr;
    return reinterpret_cast<TLANObject*>(node.data(kDeviceRole).value<quintptr>());
}

void TObjectsMonitor::TreeClick() {
    const QModelIndex node = tree_.currentIndex();
    if (!node.isValid()) return;
    frame_.ParametersView().StopScan();
    current_ = SelectedDevice();
    for (int i = 0; i < objects_.Count(); ++i)
        if (objects_.GetDevice(i) == current_) {
            objects_.SetItemIndex(i);
            ShowDevice();
            break;
        }
    TLANMonitor* session = frame_.Session();
    if (!session || !session->HubState().Present || !node.parent().isValid() || !current_) return;
    const int address = current_->Definition().Row().lanAddress;
    int channel = Channel(address);
    if (channel == 0) {
        const auto* parent =
            reinterpret_cast<TLANObject*>(node.parent().data(kDeviceRole).value<quintptr>());
        channel = parent ? Channel(parent->Definition().Row().lanAddress) : 0;
    }
    if (channel == 0) return;
    frame_.SelectHub(channel);
    frame_.PressHubButton(address);
    // The switch waits while events run: the session may have closed.
    Delay(kHubSettleMs);
    if (frame_.Session()) frame_.Session()->Requests().SendPoll();
}

void TObjectsMonitor::ShowParamTools() {
    frame_.ShowParamTools(true);
}

void TObjectsMonitor::HideParamTools() {
    frame_.ShowParamTools(false);
}
