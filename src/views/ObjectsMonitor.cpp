#include "ObjectsMonitor.h"

#include "ConnectedWin.h"
#include "EventPump.h"
#include "ViewIcons.h"

#include <QLabel>
#include <QTreeView>

namespace {

constexpr int kProvisionalImage = 10;
constexpr int kProvisionalSelectedImage = 9;
constexpr long kHubSettleMs = 1000;

int Channel(int address) {
    return (address >> 4) & 0x0F;
}

} // namespace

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

void TObjectsMonitor::Rebuild() {
    TLANObject* shown = objects_.CurrentDevice();
    const bool incomplete = markIncomplete_;
    Clear();
    markIncomplete_ = incomplete;
    if (objects_.Count() == 0) return;
    tree_.setUpdatesEnabled(false);
    FillDeviceTree(model_, objects_, icons_, markIncomplete_);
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

void TObjectsMonitor::SelectDevice(int index) {
    objects_.SetItemIndex(index);
    current_ = objects_.CurrentDevice();
    const QModelIndex node = FindDeviceNode(model_, current_);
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
    return NodeDevice(tree_.currentIndex());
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
        const TLANObject* parent = NodeDevice(node.parent());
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
