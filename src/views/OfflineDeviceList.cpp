// SPDX-License-Identifier: GPL-3.0-or-later
#include "OfflineDeviceList.h"

#include "DeviceTree.h"
#include "LANSession.h"
#include "ValueRows.h"
#include "ViewText.h"

namespace {

// The definition's rows the Attributes page lists after the attributes:
// DEVID, MODE, STATE, LANADDRESS and Program Version.
constexpr int kDefinitionRows[] = {2, 3, 4, 15, 16};

// The stored text through DeviceText, as UTF-8, for the messages Load builds.
std::string Utf8(const std::string& stored) {
    return DeviceText(stored).toStdString();
}

} // namespace

TOfflineDeviceList::TOfflineDeviceList(TLANSessionList& history, const IViewIcons& icons)
    : history_(history), tree_(&icons), parameters_(&icons) {
    ResetValueGrid(attributes_, "Attribute", "Value");
}

TOfflineDeviceList::~TOfflineDeviceList() {
    // The views let go of the devices before they are freed.
    tree_.Clear();
    parameters_.Rebuild(nullptr);
    if (TObjectsList* devices = history_.Devices()) devices->Clear();
}

// Each failed check returns usable false with a sentence for the operator; success returns usable
// true and an empty problem.
TOfflineDeviceList::TLoad TOfflineDeviceList::Load() {
    TObjectsList* devices = history_.Devices();
    if (!devices) return {false, "There is no device list to show the session in."};
    dateBegin_ = history_.GetDateBegin();
    siteName_ = history_.GetSiteName();
    // For example "the session of <date> at <site>"; the " at <site>" part is left out when the
    // site name is empty.
    const std::string session = "the session of " + Utf8(dateBegin_) +
                                (siteName_.empty() ? std::string() : " at " + Utf8(siteName_));
    // Any std::exception from the selection checks or from LoadDevices empties the device list, so
    // no half-read session is left behind, and its text ends the message.
    try {
        const int index = history_.Selected();
        if (index < 0 || index >= history_.Count())
            return {false, "There is no recorded session to show."};
        if (!history_.HasDeviceList())
            return {false, "There is no list of recorded devices in " + session + "."};
        history_.LoadDevices();
    } catch (const std::exception& e) {
        devices->Clear();
        return {false,
                "The devices recorded in " + session + " cannot be read (" + e.what() + ")."};
    }
    return {true, {}};
}

void TOfflineDeviceList::FillTree() {
    // The old node is dropped before Fill replaces the nodes it pointed into.
    currentNode_ = QPersistentModelIndex();
    tree_.Fill(*history_.Devices());
    SelectDevice(0);
}

// A device without a node in the tree leaves the chosen node and both pages as they were, although
// the list's item index has moved.
void TOfflineDeviceList::SelectDevice(int index) {
    TObjectsList& devices = *history_.Devices();
    devices.SetItemIndex(index);
    const QModelIndex node = FindDeviceNode(tree_, devices.CurrentDevice());
    if (node.isValid()) ShowDevice(node);
}

void TOfflineDeviceList::ShowDevice(const QModelIndex& node) {
    // Set first: ShowAttributes finds the device through Current, which reads currentNode_.
    currentNode_ = node;
    ShowAttributes();
    parameters_.Rebuild(NodeDevice(node));
}

TLANObject* TOfflineDeviceList::Current() const {
    return NodeDevice(currentNode_);
}

QString TOfflineDeviceList::DeviceName() const {
    return currentNode_.isValid() ? currentNode_.data().toString() : QString();
}

void TOfflineDeviceList::ShowAttributes() {
    // The grid is emptied first, so no device, or one without attributes, leaves it empty; the
    // definition rows are not added then either.
    attributes_.removeRows(0, attributes_.rowCount());
    const TLANObject* device = Current();
    if (!device) return;
    const TObjectAttributes& attributes = device->Attributes();
    if (attributes.ItemCount() == 0) return;
    for (int i = 0; i < attributes.ItemCount(); ++i) {
        const TAttributeRow a = attributes.RowAt(i);
        AddValueRow(attributes_, DeviceText(a.name), DeviceText(a.value), true);
    }
    const TObjectDef& definition = device->Definition();
    // The definition rows come only after the attributes and only when the definition has items.
    if (definition.ItemCount() == 0) return;
    // The stored texts as they are: an offline look at what was recorded.
    for (int row : kDefinitionRows)
        AddValueRow(attributes_, DeviceText(definition.CellAt(0, row, "NAME")),
                    DeviceText(definition.CellAt(0, row, "VALUE")), true);
}

std::optional<TReportDocument>
TOfflineDeviceList::PrintDocument(const std::string& printDate) const {
    TObjectsList& devices = *history_.Devices();
    // None while no node is chosen or the device list is empty.
    if (!currentNode_.isValid() || devices.Count() == 0) return std::nullopt;
    return OfflineDocument(dateBegin_, siteName_, devices, printDate);
}
