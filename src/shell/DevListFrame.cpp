// SPDX-License-Identifier: GPL-3.0-or-later
#include "DevListFrame.h"

#include "AttributeValuesEditor.h"
#include "DeviceTree.h"
#include "Dialogs.h"
#include "LANSession.h"
#include "ListViews.h"
#include "ProgramPaths.h"
#include "ValueLabel.h"

#include <QFileInfo>
#include <QHeaderView>
#include <QLabel>
#include <QSplitter>
#include <QTabWidget>
#include <QToolBar>
#include <QToolButton>
#include <QTreeView>
#include <QVBoxLayout>
#include <algorithm>
#include <utility>

namespace {

// The tree pane's starting width. It is also the width passed to FitTreePane.
constexpr int kTreeWidth = 144;
// Both are indexes into the action images, read through ActionImage.
constexpr int kBakImage = 0;
constexpr int kPrintImage = 19;

template <class W> W* Named(W* widget, const char* name, const QString& accessible) {
    widget->setObjectName(QLatin1String(name));
    widget->setAccessibleName(accessible);
    return widget;
}

// Adds a button with text beside its icon to the bar. The caption doubles as the tooltip, and the
// shortcut clicks the button.
QToolButton* ToolButton(QToolBar* bar, const char* name, const QString& caption,
                        const QString& spoken, const QIcon& icon, const QKeySequence& key) {
    auto* b = Named(new QToolButton(bar), name, spoken);
    b->setText(caption);
    b->setToolTip(caption);
    b->setIcon(icon);
    b->setShortcut(key);
    b->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    bar->addWidget(b);
    return b;
}

} // namespace

// list_ owns the tree, parameter and attribute models the views show. icons_ reads the context's
// images.
TFrame1DevList::TFrame1DevList(const TFrameContext& context, TDevListSetup setup, QWidget* parent)
    : TOfflineFrameBase(parent), context_(context), setup_(std::move(setup)),
      icons_(*context.images),
      list_(std::make_unique<TOfflineDeviceList>(*context.history, icons_)) {
    setObjectName(QStringLiteral("Frame1DevList"));
    setAccessibleName(QStringLiteral("Devices of the session"));

    QToolBar* bar = MakeFrameToolBar(context_, this);
    toolButtonBak_ = ToolButton(
        bar, "ToolButtonBak", QStringLiteral("Bak"), QStringLiteral("Back to the sessions"),
        icons_.ActionImage(kBakImage), QKeySequence(Qt::ALT | Qt::Key_Left));
    toolButtonBak_->setCheckable(true);
    toolButton1_ =
        ToolButton(bar, "ToolButton1", QStringLiteral("Print"), QStringLiteral("Print the session"),
                   icons_.ActionImage(kPrintImage), QKeySequence(Qt::CTRL | Qt::Key_P));
    // Print is enabled only when the setup supplied a print callback. ToolButton1Click checks the
    // callback again.
    toolButton1_->setEnabled(static_cast<bool>(setup_.print));
    connect(toolButtonBak_, &QToolButton::clicked, this, &TFrame1DevList::ToolButtonBakClick);
    connect(toolButton1_, &QToolButton::clicked, this, &TFrame1DevList::ToolButton1Click);

    auto* panel3 = Named(new QWidget, "Panel3", QStringLiteral("Device tree pane"));
    auto* left = new QVBoxLayout(panel3);
    left->setContentsMargins(0, 0, 0, 0);
    treeView1_ = Named(new QTreeView, "TreeView1", QStringLiteral("Device tree of the session"));
    treeView1_->setHeaderHidden(true);
    treeView1_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    treeView1_->setSelectionBehavior(QAbstractItemView::SelectRows);
    treeView1_->setModel(&list_->Tree());
    // A click and the arrow keys both choose the device.
    connect(treeView1_->selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this] { TreeView1Click(); });
    left->addWidget(treeView1_);
    // Focus given to the frame goes to the tree.
    setFocusProxy(treeView1_);

    auto* panel6 = Named(new QWidget, "Panel6", QStringLiteral("Device pages pane"));
    auto* right = new QVBoxLayout(panel6);
    right->setContentsMargins(0, 0, 0, 0);
    auto* panel2 = Named(new QWidget, "Panel2", QStringLiteral("Chosen device panel"));
    auto* top = new QVBoxLayout(panel2);
    top->setContentsMargins(0, 0, 0, 0);
    top->setSpacing(0);
    QFont bold = font();
    bold.setBold(true);
    // The sessions browser showed the session's site and start just before;
    // these two stay empty here, and hidden, so they take no room.
    const std::pair<const char*, const char*> labelNames[] = {{"Label1", "Site of the session"},
                                                              {"Label2", "Start of the session"}};
    for (const auto& [name, what] : labelNames) {
        auto* label = new QLabel(panel2);
        label->setObjectName(QLatin1String(name));
        NameValueLabel(label, QLatin1String(what));
        label->hide();
    }
    // NameValueLabel returns the label it was given, so the name label is set up in place.
    panelDevName_ = NameValueLabel(new QLabel, QStringLiteral("Chosen device"));
    panelDevName_->setObjectName(QStringLiteral("PanelDevName"));
    QFont nameFont = bold;
    nameFont.setItalic(true);
    panelDevName_->setFont(nameFont);
    panelDevName_->setFrameShape(QFrame::StyledPanel);
    panelDevName_->setContentsMargins(6, 3, 6, 3);
    top->addWidget(panelDevName_);
    right->addWidget(panel2);

    pageControl1_ = Named(new QTabWidget, "PageControl1", QStringLiteral("Device pages"));
    listViewParam_ =
        Named(NewListView(), "ListViewParam", QStringLiteral("Parameters of the device"));
    // The model belongs to list_, which is why the destructor unsets it before resetting list_.
    listViewParam_->setModel(&list_->Parameters());
    connect(listViewParam_, &QAbstractItemView::doubleClicked, this,
            &TFrame1DevList::ListViewParamDblClick);
    pageControl1_->addTab(listViewParam_, QStringLiteral("Parameters"));
    valueListEditor2_ =
        Named(NewListView(), "ValueListEditor2", QStringLiteral("Attributes of the device"));
    valueListEditor2_->setModel(&list_->Attributes());
    valueListEditor2_->setAlternatingRowColors(false);
    valueListEditor2_->header()->setMinimumSectionSize(90);
    valueListEditor2_->header()->setStretchLastSection(true);
    // The name column fits its contents and the last column takes the remaining width, with no
    // column narrower than 90.
    valueListEditor2_->header()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
    pageControl1_->addTab(valueListEditor2_, QStringLiteral("Attributes"));
    right->addWidget(pageControl1_, 1);

    splitter_ = Named(new QSplitter(Qt::Horizontal), "Splitter1",
                      QStringLiteral("Device tree and device pages"));
    splitter_->addWidget(panel3);
    splitter_->addWidget(panel6);
    // Extra width goes to the device pages. The start sizes give the tree 144 against 600.
    splitter_->setStretchFactor(1, 1);
    splitter_->setSizes({kTreeWidth, 600});

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(bar);
    layout->addWidget(splitter_, 1);
}

TFrame1DevList::~TFrame1DevList() {
    // Detaching first means no button signal can reach this frame while it is being torn down.
    DetachButtons();
    // The views let go of the models before the list empties the devices.
    treeView1_->setModel(nullptr);
    listViewParam_->setModel(nullptr);
    valueListEditor2_->setModel(nullptr);
    // The list is freed while the views still exist but hold no models. The child widgets are
    // deleted only later, in QWidget's destructor.
    list_.reset();
}

bool TFrame1DevList::Load() {
    // A problem message is shown even when the list is usable. Only usable decides the result.
    const TOfflineDeviceList::TLoad load = list_->Load();
    if (!load.problem.empty()) context_.dialogs->ShowMessage(load.problem);
    return load.usable;
}

void TFrame1DevList::FillTree() {
    // Repainting is suspended while the tree is filled and expanded, then the pane is fitted and
    // the current device shown.
    treeView1_->setUpdatesEnabled(false);
    list_->FillTree();
    treeView1_->expandAll();
    treeView1_->setUpdatesEnabled(true);
    FitTreePane(*splitter_, *treeView1_, kTreeWidth);
    ShowDevice();
}

void TFrame1DevList::ShowDevice() {
    // The node's device is the one shown already, should the tree's
    // handler run for it.
    treeView1_->setCurrentIndex(list_->CurrentNode());
    panelDevName_->setText(list_->DeviceName());
    FitParameterColumns();
}

// Each column is fitted to its contents but never made narrower than its start width. For example,
// first-column content of 90 gives 130, and content of 200 gives 200.
void TFrame1DevList::FitParameterColumns() {
    // Start widths, widened to what the rows hold.
    const int starts[TParametersModel::colCount] = {130, 40, 30, 40, 40};
    for (int c = 0; c < TParametersModel::colCount; ++c) {
        listViewParam_->resizeColumnToContents(c);
        listViewParam_->setColumnWidth(c, std::max(starts[c], listViewParam_->columnWidth(c)));
    }
}

void TFrame1DevList::DetachButtons() {
    // Drops every connection from either button to this frame, not only the clicked ones.
    disconnect(toolButtonBak_, nullptr, this, nullptr);
    disconnect(toolButton1_, nullptr, this, nullptr);
}

void TFrame1DevList::TreeView1Click() {
    const QModelIndex node = treeView1_->currentIndex();
    // The current index can be invalid, for example when the tree is empty; then the shown device
    // stays.
    if (!node.isValid()) return;
    list_->ShowDevice(node);
    panelDevName_->setText(list_->DeviceName());
    FitParameterColumns();
}

void TFrame1DevList::ListViewParamDblClick() {
    TLANObject* device = NodeDevice(treeView1_->currentIndex());
    // Nothing opens for a node without a device or for a device with no parameters.
    if (!device || device->Parameters().ItemCount() == 0) return;
    // The library folders "Parameters" and "Atttributes" sit side by side.
    const std::string folder =
        QFileInfo(QString::fromStdString(context_.paths->ParametersFolder())).path().toStdString();
    TFormAttributeValuesEditor editor(this, device->Parameters(), nullptr, *context_.dialogs,
                                      folder);
    editor.SetImages([this](int index) { return icons_.ActionImage(index); });
    // The editor lives on the stack; the modal Exec returns before it is destroyed.
    context_.dialogs->Exec(editor);
}

void TFrame1DevList::ToolButtonBakClick() {
    // Disconnects before emitting, so a second click while the owner switches frames cannot emit
    // again.
    DetachButtons();
    emit BackRequested();
}

void TFrame1DevList::ToolButton1Click() {
    if (!setup_.print) return;
    // PrintDocument may return nothing, and then nothing is printed. The report is stamped with
    // the current print time.
    if (std::optional<TReportDocument> document = list_->PrintDocument(PrintDateTimeText()))
        setup_.print(*document);
}

std::unique_ptr<TOfflineFrameBase> MakeDevListFrame(const TFrameContext& context,
                                                    TDevListSetup setup) {
    auto frame = std::make_unique<TFrame1DevList>(context, std::move(setup));
    // Returns null when the load is not usable. FillTree runs only after a usable load, so the
    // caller gets either a filled frame or nothing.
    if (!frame->Load()) return nullptr;
    frame->FillTree();
    return frame;
}
