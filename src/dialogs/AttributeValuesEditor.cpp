// SPDX-License-Identifier: GPL-3.0-or-later
#include "AttributeValuesEditor.h"

#include "AnsiText.h"
#include "Controls.h"
#include "Dialogs.h"
#include "DigitParameterSettings.h"
#include "EventPump.h"
#include "ObjectAttributes.h"
#include "Parameters.h"
#include "Requests.h"

#include <QAction>
#include <QComboBox>
#include <QDir>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QMenu>
#include <QSignalBlocker>
#include <QSplitter>
#include <QStatusBar>
#include <QTableWidget>
#include <QToolBar>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <algorithm>
#include <iterator>

namespace {
// Beside the send's own pause for the device to store the row.
constexpr long kSendAllPauseMs = 300;
// The parameter grid has one row per field at a fixed index. kEllipsisRow and the row constants
// below must follow the key order in FillParameterGrid, or a button or an edit lands on the wrong
// field.
constexpr int kParameterRows = 15;
// The parameter rows shown with an ellipsis button: MODE, FORMAT, SCALE,
// MIN, MAX, Threshold.
constexpr bool kEllipsisRow[kParameterRows] = {false, false, false, true, false, false, true, true,
                                               false, true,  true,  true, false, false, false};
// Indices into the fixed parameter rows: CALC gets a combo box over its cell, and NAME and DIM are
// the only cells made editable.
constexpr int kCalcRow = 12, kNameRow = 13, kDimRow = 14;
// The program's image list: a closed page for an item, an open one for the
// selected item.
constexpr int kItemImage = 3, kSelectedImage = 5;
// The row types the grid shows of an attribute or control item: byte,
// word, double word and string.
constexpr int kShownTypes[] = {5, 6, 7, 17};

// Every text passing between the device tables and the widgets goes through these two, so the code
// page conversion is done in one place.
QString FromDevice(const std::string& s) {
    return FromAnsi(s);
}
std::string ToDevice(const QString& s) {
    return ToAnsi(s);
}

// The hex digits are upper case and padded to at least two. For example, 10 gives "0x0A", and 300
// gives "0x12C" because rightJustified does not cut longer text.
QString Hex(int n) {
    return QStringLiteral("0x") + QString::number(n, 16).toUpper().rightJustified(2, u'0');
}

// The object name is the one tests and automation look for; the accessible
// name is what a screen reader says.
template <class W> W* Named(W* w, const char* name, const QString& spoken) {
    // Returns the widget it was given so that creating, naming and storing a widget fit in one
    // expression.
    w->setObjectName(QString::fromLatin1(name));
    w->setAccessibleName(spoken);
    return w;
}
} // namespace

// kind_ is taken from the table's dynamic type, testing TParameters first and then
// TObjectAttributes. Any other TObjFieldTab counts as controls. kind_ reads parameters_, which
// works because parameters_ is declared, and therefore initialised, before kind_.
TFormAttributeValuesEditor::TFormAttributeValuesEditor(QWidget* owner, TObjFieldTab& table,
                                                       TSessionRequests* requests,
                                                       IDialogs& dialogs, std::string programFolder,
                                                       TDeviceKey target)
    : QDialog(owner), table_(table), parameters_(dynamic_cast<TParameters*>(&table)),
      kind_(parameters_                                ? TKind::Parameters
            : dynamic_cast<TObjectAttributes*>(&table) ? TKind::Attributes
                                                       : TKind::Controls),
      requests_(requests), target_(target), dialogs_(dialogs),
      programFolder_(std::move(programFolder)) {
    setObjectName(QStringLiteral("FormAttributeValuesEditor"));
    setAccessibleName(kind_ == TKind::Parameters   ? QStringLiteral("Parameter library editor")
                      : kind_ == TKind::Attributes ? QStringLiteral("Attribute library editor")
                                                   : QStringLiteral("Controls editor"));
    // BuildForm must come first because Reload fills the tree, grid and status bar it creates.
    BuildForm();
    Reload();
}

QAction* TFormAttributeValuesEditor::AddAction(const char* name, const char* caption,
                                               void (TFormAttributeValuesEditor::*slot)()) {
    // The dialog is the parent, so it owns the action. The caption doubles as the tooltip until
    // BuildForm writes a reason over it.
    auto* a = new QAction(QString::fromLatin1(caption), this);
    a->setObjectName(QString::fromLatin1(name));
    a->setToolTip(QString::fromLatin1(caption));
    connect(a, &QAction::triggered, this, slot);
    return a;
}

void TFormAttributeValuesEditor::BuildForm() {
    send_ = AddAction("Action1Send", "Send", &TFormAttributeValuesEditor::Send);
    sendAll_ = AddAction("Action1SendAll", "Send All", &TFormAttributeValuesEditor::SendAll);
    open_ = AddAction("Action1Open", "Open", &TFormAttributeValuesEditor::Open);
    save_ = AddAction("Action1Save", "Save", &TFormAttributeValuesEditor::Save);
    edit_ = AddAction("Action1EditAttribute", "Edit", &TFormAttributeValuesEditor::EditParameter);
    copy_ = AddAction("Action1Copy", "Copy", &TFormAttributeValuesEditor::Copy);
    paste_ = AddAction("Action1Paste", "Paste", &TFormAttributeValuesEditor::Paste);
    // Items come with the device's description; the editor neither adds
    // nor removes them.
    new_ = new QAction(QStringLiteral("New"), this);
    new_->setObjectName(QStringLiteral("Action1NewAttribute"));
    delete_ = new QAction(QStringLiteral("Delete"), this);
    delete_->setObjectName(QStringLiteral("Action1DeleteAttribute"));
    // These two actions are never connected and UpdateActions never touches them, so they stay
    // disabled and only explain why in their tooltips.
    for (QAction* a : {new_, delete_}) {
        a->setEnabled(false);
        a->setToolTip(a->text() + QStringLiteral(": the items are the device's own"));
    }
    // These tooltips give the reason; UpdateActions keeps Send and Send All disabled whenever
    // requests_ is null.
    if (!requests_) {
        for (QAction* a : {send_, sendAll_})
            a->setToolTip(a->text() + QStringLiteral(": needs a session with the site; there is "
                                                     "none for a saved device"));
    }
    if (kind_ == TKind::Controls) {
        for (QAction* a : {open_, save_})
            a->setToolTip(a->text() + QStringLiteral(": controls have no library"));
    }

    // The item word goes into the accessible names of the tree, grid and status bar.
    const QString items = kind_ == TKind::Parameters   ? QStringLiteral("parameter")
                          : kind_ == TKind::Attributes ? QStringLiteral("attribute")
                                                       : QStringLiteral("control");
    auto* toolbar = Named(new QToolBar, "ToolBar1", QStringLiteral("Editor tool bar"));
    toolbar->setToolButtonStyle(Qt::ToolButtonTextOnly);
    for (QAction* a : {send_, sendAll_, open_, save_, edit_, copy_, paste_})
        toolbar->addAction(a);

    // The items form a flat list, so no branch decoration is shown and nodes cannot be edited in
    // place; a name changes only through the grid's NAME row.
    tree_ = Named(new QTreeWidget, "TreeView1", QStringLiteral("Device %1s").arg(items));
    tree_->setHeaderHidden(true);
    tree_->setRootIsDecorated(false);
    tree_->setSelectionBehavior(QAbstractItemView::SelectRows);
    tree_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // A click and a keyboard move of the current node both lead to the same refresh of images,
    // status, grid and actions. The signals' arguments are dropped because ItemClicked reads the
    // selection itself.
    connect(tree_, &QTreeWidget::itemClicked, this, &TFormAttributeValuesEditor::ItemClicked);
    connect(tree_, &QTreeWidget::currentItemChanged, this,
            &TFormAttributeValuesEditor::ItemClicked);

    grid_ = Named(new QTableWidget(0, 2), "ValueListEditor1",
                  QStringLiteral("Fields of the chosen %1").arg(items));
    grid_->setHorizontalHeaderLabels({QStringLiteral("Key"), QStringLiteral("Value")});
    grid_->verticalHeader()->hide();
    // The row height follows the font plus 10 pixels, leaving room for the ellipsis buttons and
    // the CALC combo box placed in cells.
    grid_->verticalHeader()->setDefaultSectionSize(grid_->fontMetrics().height() + 10);
    grid_->horizontalHeader()->setStretchLastSection(true);
    // Any trigger may start an edit, but only cells that AddGridRow flagged editable accept one.
    grid_->setEditTriggers(QAbstractItemView::AllEditTriggers);
    grid_->setContextMenuPolicy(Qt::CustomContextMenu);
    auto* popup = Named(new QMenu(this), "PopupMenu1", QStringLiteral("Fields menu"));
    popup->addActions({new_, delete_, edit_});
    popup->addSeparator();
    popup->addActions({copy_, paste_});
    // customContextMenuRequested gives a point in viewport coordinates, so it is mapped from the
    // viewport, not the table, before showing the menu.
    connect(grid_, &QWidget::customContextMenuRequested, this,
            [this, popup](const QPoint& at) { popup->popup(grid_->viewport()->mapToGlobal(at)); });
    // itemChanged also fires while FillGrid builds rows; GridEdited ignores those calls through
    // filling_.
    connect(grid_, &QTableWidget::itemChanged, this, &TFormAttributeValuesEditor::GridEdited);

    auto* splitter = Named(new QSplitter, "Splitter1", QStringLiteral("Items and their fields"));
    splitter->addWidget(tree_);
    splitter->addWidget(grid_);
    // Extra width goes to the grid, not the item list.
    splitter->setStretchFactor(1, 1);

    status_ = Named(new QStatusBar, "StatusBar1", QStringLiteral("Chosen %1").arg(items));
    status_->setSizeGripEnabled(false);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(toolbar);
    layout->addWidget(splitter, 1);
    layout->addWidget(status_);
}

// The library folder sits under programFolder_. For example, "/opt/tx" with parameters gives
// "/opt/tx/Parameters".
QString TFormAttributeValuesEditor::LibraryFolder() const {
    const char* folder = kind_ == TKind::Parameters   ? "Parameters"
                         : kind_ == TKind::Attributes ? "Atttributes"
                                                      : nullptr;
    // Controls have no folder. Open and Save stop on this empty result.
    if (!folder) return {};
    // A path of this machine, not a text of the code page.
    return QDir(QString::fromStdString(programFolder_)).filePath(QString::fromLatin1(folder));
}

void TFormAttributeValuesEditor::UpdateActions() {
    // Copy, Edit and the sends need an item whose row table holds at least one record. ItemTable()
    // reads the table's current item, which ItemClicked has just set to the edited one.
    const bool rows = table_.IsItem(EditedItem()) && table_.ItemTableAt(EditedItem()) &&
                      table_.ItemTable()->RecCount() > 0;
    copy_->setEnabled(rows);
    edit_->setEnabled(rows && kind_ == TKind::Parameters);
    send_->setEnabled(rows && requests_);
    sendAll_->setEnabled(rows && requests_);
    // Paste also needs a remembered source item that still exists.
    paste_->setEnabled(rows && table_.IsItem(copied_));
    open_->setEnabled(kind_ != TKind::Controls);
    save_->setEnabled(kind_ != TKind::Controls);
}

void TFormAttributeValuesEditor::Reload() {
    // filling_ and the signal blocker together keep the rebuild from running ItemClicked once per
    // added node.
    filling_ = true;
    {
        const QSignalBlocker blockTree(tree_);
        tree_->clear();
        for (int i = 0; i < table_.ItemCount(); ++i) {
            // GetName reads the current item, so the cursor is moved to each item in turn. It ends
            // on the last item until SelectItem resets it.
            table_.SetCurrent(i);
            tree_->addTopLevelItem(new QTreeWidgetItem({FromDevice(table_.GetName())}));
        }
    }
    filling_ = false;
    setWindowTitle(FromDevice(table_.GetDeviceName()));
    // An empty table has no node 0. ItemClicked then runs with no selection, leaving an empty grid
    // and status.
    SelectItem(0);
}

void TFormAttributeValuesEditor::SelectItem(int index) {
    // The signal is blocked so that ItemClicked runs exactly once, by the explicit call below,
    // even if the current node changes.
    if (QTreeWidgetItem* node = tree_->topLevelItem(index)) {
        const QSignalBlocker block(tree_);
        tree_->setCurrentItem(node);
    }
    // This also runs when `index` is no node, refreshing the view for whatever remains selected.
    ItemClicked();
}

int TFormAttributeValuesEditor::SelectedIndex() const {
    QTreeWidgetItem* node = tree_->currentItem();
    // Returns -1 when nothing is selected, which IsItem rejects in the actions that need a real
    // selection.
    return node ? tree_->indexOfTopLevelItem(node) : -1;
}

int TFormAttributeValuesEditor::EditedItem() const {
    const int item = SelectedIndex();
    // Falls back to 0, so the grid shows the first item even before anything is selected.
    return item < 0 ? 0 : item;
}

void TFormAttributeValuesEditor::SetImages(std::function<QIcon(int)> image) {
    image_ = std::move(image);
    ShowNodeImages();
}

void TFormAttributeValuesEditor::ShowNodeImages() {
    // Nothing happens until SetImages supplies the pictures.
    if (!image_) return;
    const QIcon item = image_(kItemImage), selected = image_(kSelectedImage);
    const QTreeWidgetItem* current = tree_->currentItem();
    for (int i = 0; i < tree_->topLevelItemCount(); ++i) {
        QTreeWidgetItem* node = tree_->topLevelItem(i);
        // Every node is set each time, so the node selected before gets the closed picture back.
        node->setIcon(0, node == current ? selected : item);
    }
}

void TFormAttributeValuesEditor::ItemClicked() {
    ShowNodeImages();
    const int item = SelectedIndex();
    // The cursor moves to the shown item before GetName and FillGrid, which read the current item.
    table_.SetCurrent(item < 0 ? 0 : item);
    // The status uses the raw index, so it stays empty with no selection even though the grid
    // shows item 0.
    status_->showMessage(table_.IsItem(item) ? FromDevice(table_.GetName()) : QString());
    FillGrid();
    UpdateActions();
}

void TFormAttributeValuesEditor::AddGridRow(const QString& key, const QString& value, bool editable,
                                            bool ellipsis) {
    const int row = grid_->rowCount();
    grid_->insertRow(row);
    auto* keyCell = new QTableWidgetItem(key);
    // Key cells are only enabled: they cannot be selected or edited.
    keyCell->setFlags(Qt::ItemIsEnabled);
    grid_->setItem(row, 0, keyCell);
    auto* valueCell = new QTableWidgetItem(value);
    // Read-only value cells stay selectable, so their text can still be picked out.
    valueCell->setFlags(editable ? Qt::ItemIsEnabled | Qt::ItemIsEditable | Qt::ItemIsSelectable
                                 : Qt::ItemIsEnabled | Qt::ItemIsSelectable);
    grid_->setItem(row, 1, valueCell);
    // The button's names carry the key, for example "EllipsisMODE". The button calls
    // EditParameter, which opens the selected item as a whole, not just this row.
    if (ellipsis) {
        auto* holder = new QWidget;
        auto* line = new QHBoxLayout(holder);
        line->setContentsMargins(0, 0, 0, 0);
        auto* button = new QToolButton;
        button->setObjectName(QStringLiteral("Ellipsis") + key);
        button->setAccessibleName(QStringLiteral("Parameter settings for ") + key);
        button->setText(QStringLiteral("..."));
        button->setToolTip(QStringLiteral("Parameter Settings"));
        connect(button, &QToolButton::clicked, this, &TFormAttributeValuesEditor::EditParameter);
        // The value stays the cell's own text; the button sits on its right.
        line->addStretch(1);
        line->addWidget(button);
        grid_->setCellWidget(row, 1, holder);
    }
}

void TFormAttributeValuesEditor::FillGrid() {
    // clearContents and setRowCount(0) also drop the cell widgets of the last fill. gridRows_ is
    // cleared with them so it stays aligned with the grid rows.
    filling_ = true;
    grid_->clearContents();
    grid_->setRowCount(0);
    gridRows_.clear();
    const int item = EditedItem();
    // A table with no items leaves the grid empty.
    if (table_.IsItem(item)) {
        if (parameters_)
            FillParameterGrid(item);
        else
            FillRowsGrid(item);
    }
    filling_ = false;
}

void TFormAttributeValuesEditor::FillParameterGrid(int item) {
    const TParameterRow p = parameters_->RowAt(item);
    // FORMAT decides how SCALE, VALUE, MIN and MAX are shown. The cast keeps the bits, so -1 is
    // formatted from 0xFFFFFFFF.
    const auto raw = [&](std::int32_t n) {
        return QString::fromStdString(FormatValue(p.format, static_cast<std::uint32_t>(n)));
    };
    // The order of these values must match keys below and the row constants at the top.
    const QString values[kParameterRows] = {QString::number(p.id),
                                            QString::number(p.group),
                                            QString::number(p.cls),
                                            Hex(p.mode),
                                            QString::number(p.state),
                                            QString::number(p.assoc),
                                            QStringLiteral("0x") +
                                                QString::fromStdString(ByteToHex(p.format)),
                                            raw(p.scale),
                                            raw(p.value),
                                            raw(p.min),
                                            raw(p.max),
                                            QString::number(p.threshold),
                                            QString::fromStdString(CalcName(p.calc)),
                                            FromDevice(p.name),
                                            FromDevice(p.dim)};
    const char* const keys[kParameterRows] = {"ID",    "Group",     "Class", "MODE",  "STATE",
                                              "Assoc", "FORMAT",    "SCALE", "VALUE", "MIN",
                                              "MAX",   "Threshold", "CALC",  "NAME",  "DIM"};
    // Only NAME and DIM are editable. The others change through the ellipsis dialog or, for CALC,
    // the combo box.
    for (int r = 0; r < kParameterRows; ++r)
        AddGridRow(QString::fromLatin1(keys[r]), values[r], r == kNameRow || r == kDimRow,
                   kEllipsisRow[r]);
    std::vector<std::string> names;
    FillCalcNames(&names);
    auto* pick = Named(new QComboBox, "CalcPickList", QStringLiteral("Calculation"));
    for (const std::string& n : names)
        pick->addItem(QString::fromStdString(n));
    // The combo index is the calc kind. A kind outside the list shows the first entry without
    // changing the table.
    pick->setCurrentIndex(p.calc >= 0 && p.calc < pick->count() ? p.calc : 0);
    // This is connected after the index is set, so filling does not call CalcPicked.
    connect(pick, &QComboBox::currentIndexChanged, this, &TFormAttributeValuesEditor::CalcPicked);
    grid_->setCellWidget(kCalcRow, 1, pick);
}

void TFormAttributeValuesEditor::FillRowsGrid(int item) {
    const TSDBase* rows = table_.ItemTableAt(item);
    if (!rows) return;
    for (int r = 0; r < rows->RecCount(); ++r) {
        // Only byte, word, double word and string rows are shown. A row whose TYPE reads as 0 is
        // skipped too.
        const int type = IntOrZero(table_.CellAt(item, r, "TYPE"));
        if (std::find(std::begin(kShownTypes), std::end(kShownTypes), type) ==
            std::end(kShownTypes))
            continue;
        const bool readOnly =
            IntOrZero(table_.CellAt(item, r, "OPTIONS")) & TAttribute::optReadOnly;
        // This records which table row each grid row shows. For example, if table rows 0 and 2 are
        // shown and row 1 is skipped, gridRows_ is {0, 2}.
        gridRows_.push_back(r);
        AddGridRow(FromDevice(table_.CellAt(item, r, "NAME")),
                   FromDevice(table_.CellAt(item, r, "VALUE")), !readOnly, false);
    }
}

void TFormAttributeValuesEditor::GridEdited(QTableWidgetItem* cell) {
    // The item is the one shown, whatever a reply did to the table's cursor
    // meanwhile: the session steps through the same table.
    const int item = EditedItem();
    // Only user edits of the value column reach the table; fills and key cells are ignored.
    if (filling_ || cell->column() != 1 || !table_.IsItem(item)) return;
    const int r = cell->row();
    const std::string text = ToDevice(cell->text());
    // The setters below write to the current item, so the cursor is set back to the shown one
    // first.
    table_.SetCurrent(item);
    if (parameters_) {
        // What the grid shows is what Send sends.
        if (r == kNameRow) {
            parameters_->SetName(text);
            // The tree node shows the new name at once, without a Reload.
            if (QTreeWidgetItem* node = tree_->topLevelItem(item)) node->setText(0, cell->text());
        } else if (r == kDimRow) {
            parameters_->SetDim(text);
        }
        return;
    }
    // For attributes and controls the grid row is translated through gridRows_ to a table row. The
    // write goes to that record's VALUE field.
    if (r < 0 || r >= static_cast<int>(gridRows_.size())) return;
    TAttribute& rows = table_.GetAttributes();
    rows.SetRecNo(gridRows_[r]);
    rows.SetFieldNo(TAttribute::colValue);
    rows.SetAsString(text);
}

void TFormAttributeValuesEditor::CalcPicked(int kind) {
    const int item = EditedItem();
    // The combo reports its index, which is the calc kind in FillCalcNames order.
    if (filling_ || !parameters_ || !parameters_->IsItem(item)) return;
    parameters_->SetCurrent(item);
    parameters_->SetCalc(kind);
}

bool TFormAttributeValuesEditor::SendItem(int index) {
    // The target is checked before each row. A device that left the session gets one message, and
    // false stops SendAll.
    if (!requests_->Target(target_)) {
        dialogs_.Tell(this, QString::fromLatin1(kDeviceGoneText), TMessageKind::Refusal);
        return false;
    }
    // SendItem relies on requests_ being non-null; Send and SendAll check it first.
    switch (kind_) {
    case TKind::Parameters:
        requests_->SendParameterRow(target_, index);
        break;
    case TKind::Attributes:
        requests_->SendAttributeRow(target_, index);
        break;
    case TKind::Controls:
        requests_->SendControlRow(target_, index);
        break;
    }
    return true;
}

void TFormAttributeValuesEditor::Send() {
    const int index = SelectedIndex();
    // Nothing is sent without a real selection, unlike the grid, which falls back to item 0.
    if (!requests_ || !table_.IsItem(index)) return;
    SendItem(index);
}

void TFormAttributeValuesEditor::SendAll() {
    if (!requests_) return;
    // The whole dialog takes no input until every item has gone or a send has failed.
    setEnabled(false);
    for (int i = 0; i < table_.ItemCount(); ++i) {
        if (!SendItem(i)) break;
        // Each row is followed by a 300 ms pause, so ten items spend at least 3 s in these pauses.
        Delay(kSendAllPauseMs);
    }
    setEnabled(true);
}

void TFormAttributeValuesEditor::Copy() {
    const int index = SelectedIndex();
    // Only the index is remembered. Paste copies whatever that item holds at paste time, and a
    // copy with no selection disables Paste.
    copied_ = table_.IsItem(index) ? index : -1;
    UpdateActions();
}

void TFormAttributeValuesEditor::Paste() {
    const int target = SelectedIndex();
    // Pasting an item onto itself is not refused; the record is then assigned to itself.
    if (!table_.IsItem(target) || !table_.IsItem(copied_)) return;
    TSDBase* base = table_.Base();
    // The whole record is copied, IDs included. The table is attached to the base again and the
    // cursor set before the ID setters run on the target.
    base->GetRecord(target)->Assign(base->GetRecord(copied_));
    table_.Attach(base);
    table_.SetCurrent(target);
    switch (kind_) {
    case TKind::Parameters:
        parameters_->SetParamID(target);
        break;
    case TKind::Controls:
        static_cast<TControls&>(table_).SetControlID(target);
        break;
    case TKind::Attributes:
        static_cast<TObjectAttributes&>(table_).SetAttrID(target);
        break;
    }
    // The target's IDs are set to its own index, so it does not carry the source's.
    table_.SetItemID(target);
    // Reload selects item 0, so the pasted item is selected again afterwards.
    Reload();
    SelectItem(target);
}

void TFormAttributeValuesEditor::EditParameter() {
    const int index = SelectedIndex();
    if (!parameters_ || !parameters_->IsItem(index)) return;
    parameters_->SetCurrent(index);
    TFormDigitParameterSettings dialog(this, *parameters_, dialogs_);
    // Only an accepted dialog reloads the table. Either way the edited item is reselected, which
    // also refreshes its grid.
    if (dialogs_.Exec(dialog) == QDialog::Accepted) Reload();
    SelectItem(index);
}

void TFormAttributeValuesEditor::Open() {
    const QString folder = LibraryFolder();
    // Empty for controls, which have no library.
    if (folder.isEmpty()) return;
    const auto path = dialogs_.OpenFileName(this, folder);
    // Libraries are ".sdb" exactly; any other name is no library.
    if (!path || !path->endsWith(QStringLiteral(".sdb"), Qt::CaseSensitive)) return;
    const std::string file = path->toStdString();
    // Read aside first, so that a file that cannot be used leaves the
    // device's table as it was.
    TSDBase library;
    try {
        // A file that loads as false, or throws ESDBError, is reported with its path, and the
        // table is left untouched.
        if (!library.LoadFromFile(file)) {
            dialogs_.Tell(this, QStringLiteral("%1 is empty or not a table file.").arg(*path),
                          TMessageKind::Refusal);
            return;
        }
    } catch (const ESDBError& e) {
        dialogs_.Tell(this, QString::fromStdString(e.WithPath(file).what()), TMessageKind::Refusal);
        return;
    }
    // Every field of the device table must exist in the library by name. Extra library fields are
    // accepted.
    for (const std::string& name : table_.FieldNames()) {
        bool found = false;
        for (int f = 0; f < library.FieldCount() && !found; ++f)
            found = library.GetField(f)->Name == name;
        if (!found) {
            dialogs_.Tell(this,
                          QStringLiteral("%1 is not a library of %2: it has no field "
                                         "\"%3\".")
                              .arg(*path,
                                   kind_ == TKind::Parameters ? QStringLiteral("parameters")
                                                              : QStringLiteral("attributes"),
                                   FromDevice(name)),
                          TMessageKind::Refusal);
            return;
        }
    }
    // The base's contents are replaced as a whole, and the view restarts at item 0.
    TSDBase* base = table_.Base();
    base->Assign(library);
    table_.Attach(base);
    table_.SetCurrent(0);
    Reload();
}

void TFormAttributeValuesEditor::Save() {
    const QString folder = LibraryFolder();
    if (folder.isEmpty()) return;
    // The library folder is created if it is missing, so the save dialog can open in it.
    QDir().mkpath(folder);
    const auto path = dialogs_.SaveFileName(this, folder);
    // As in Open, any name not ending in exactly ".sdb" writes nothing.
    if (!path || !path->endsWith(QStringLiteral(".sdb"), Qt::CaseSensitive)) return;
    try {
        // SaveCopyTo writes the table's base; an ESDBError is shown with the path and the dialog
        // stays open.
        table_.Base()->SaveCopyTo(path->toStdString());
    } catch (const ESDBError& e) {
        dialogs_.Tell(this, QString::fromStdString(e.WithPath(path->toStdString()).what()),
                      TMessageKind::Refusal);
    }
}
