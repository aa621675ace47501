// SPDX-License-Identifier: GPL-3.0-or-later
#include "FormObjectsListEd.h"

#include "AnsiText.h"
#include "Dialogs.h"
#include "Sites.h"

#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

namespace {
constexpr int kMinTimeZone = -11;
constexpr int kMaxTimeZone = 11;

QLineEdit* Edit(QWidget* parent, const char* name, const QString& role) {
    auto* edit = new QLineEdit(parent);
    edit->setObjectName(QLatin1String(name));
    edit->setAccessibleName(role);
    return edit;
}
} // namespace

// The actions are made first, because the buttons follow their enabled state and the list's
// selection handler reads selectItem_. The last steps then load the list while selectItem_ is off.
TFormObjectsListEd::TFormObjectsListEd(TLANObjectsList& sites, IDialogs& dialogs, QWidget* parent)
    : QDialog(parent), sites_(sites), dialogs_(dialogs) {
    setObjectName(QStringLiteral("FormObjectsListEd"));
    setWindowTitle(QStringLiteral("Objects List Editor"));
    setAccessibleName(windowTitle());

    edit_ =
        AddAction("Action1Edit", QStringLiteral("Edit"), &TFormObjectsListEd::Action1EditExecute);
    delete_ = AddAction("Action1Delete", QStringLiteral("Delete"),
                        &TFormObjectsListEd::Action1DeleteExecute);
    new_ = AddAction("Action1New", QStringLiteral("New"), &TFormObjectsListEd::Action1NewExecute);
    apply_ = AddAction("Action1Apply", QStringLiteral("Apply"),
                       &TFormObjectsListEd::Action1ApplyExecute);
    cancel_ = AddAction("Action1Cancel", QStringLiteral("Cancel"),
                        &TFormObjectsListEd::Action1CancelExecute);
    selectItem_ = AddAction("Action1SelectedItem", QStringLiteral("SelectItem"),
                            &TFormObjectsListEd::Action1SelectedItemExecute);
    clearList_ = AddAction("Action1ClearList", QStringLiteral("Clear List"),
                           &TFormObjectsListEd::Action1ClearListExecute);

    list_ = new QListWidget(this);
    list_->setObjectName(QStringLiteral("ListView1"));
    list_->setAccessibleName(QStringLiteral("Sites"));
    list_->setFixedWidth(121);
    list_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // A click and moving the selection with the keys both show the site as
    // stored; a click on the site already selected too, so that nothing
    // typed and cancelled stays on show.
    const auto showSelected = [this] {
        if (selectItem_->isEnabled()) selectItem_->trigger();
    };
    connect(list_, &QListWidget::itemSelectionChanged, this, showSelected);
    connect(list_, &QListWidget::itemClicked, this, showSelected);

    group_ = new QGroupBox(this);
    group_->setObjectName(QStringLiteral("GroupBox1"));
    group_->setAccessibleName(QStringLiteral("Site"));
    name_ = Edit(group_, "EditName", QStringLiteral("Object Name"));
    phone_ = Edit(group_, "EditPhone", QStringLiteral("Phone"));
    region_ = Edit(group_, "EditRegion", QStringLiteral("Region"));
    timeZone_ = new QSpinBox(group_);
    timeZone_->setObjectName(QStringLiteral("UpDownTimeZone"));
    timeZone_->setAccessibleName(QStringLiteral("Time Zone"));
    timeZone_->setRange(kMinTimeZone, kMaxTimeZone);
    // QSpinBox edits through a child QLineEdit, and naming it lets that text part be found and
    // spoken as well.
    if (auto* e = timeZone_->findChild<QLineEdit*>()) {
        e->setObjectName(QStringLiteral("Edit1"));
        e->setAccessibleName(QStringLiteral("Time Zone"));
    }
    address_ = Edit(group_, "EditAddress", QStringLiteral("Address"));
    auto* form = new QFormLayout;
    form->addRow(QStringLiteral("Object &Name"), name_);
    form->addRow(QStringLiteral("&Phone"), phone_);
    form->addRow(QStringLiteral("&Region"), region_);
    form->addRow(QStringLiteral("&Time Zone"), timeZone_);
    form->addRow(QStringLiteral("A&ddress"), address_);
    auto* applyRow = new QHBoxLayout;
    applyRow->addStretch();
    // Apply is the default button, so Enter in a field applies. The button is then fetched by its
    // object name to place it in the row.
    AddButton(group_, "ButtonApply", apply_)->setDefault(true);
    applyRow->addWidget(group_->findChild<QPushButton*>(QStringLiteral("ButtonApply")));
    applyRow->addWidget(AddButton(group_, "ButtonCancel", cancel_));
    auto* groupLayout = new QVBoxLayout(group_);
    groupLayout->addLayout(form);
    groupLayout->addLayout(applyRow);
    groupLayout->addStretch();

    auto* panel = new QWidget(this);
    panel->setObjectName(QStringLiteral("Panel1"));
    panel->setAccessibleName(QStringLiteral("Directory"));
    auto* panelLayout = new QHBoxLayout(panel);
    panelLayout->setContentsMargins(0, 0, 0, 0);
    panelLayout->addWidget(AddButton(panel, "ButtonEdit", edit_));
    panelLayout->addWidget(AddButton(panel, "ButtonDelete", delete_));
    panelLayout->addWidget(AddButton(panel, "ButtonNew", new_));
    panelLayout->addStretch();
    panelLayout->addWidget(AddButton(panel, "ButtonClearList", clearList_));

    auto* top = new QHBoxLayout;
    top->addWidget(list_);
    top->addWidget(group_, 1);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top, 1);
    layout->addWidget(panel);
    resize(470, 300);

    // FormCreate.
    selectItem_->setEnabled(false);
    // selectItem_ is already off, so clearing fires nothing. RefreshList switches it on when there
    // are sites.
    list_->clear();
    ClearFields();
    SetEditing(false);
    RefreshList();
}

// selectItem_ is turned off before the clear, whose selection change would otherwise show a site
// during destruction.
TFormObjectsListEd::~TFormObjectsListEd() {
    selectItem_->setEnabled(false);
    list_->clear();
}

// Each command is an action, and AddButton makes its button from it, so enabling the action
// enables the button.
QAction* TFormObjectsListEd::AddAction(const char* name, const QString& caption,
                                       void (TFormObjectsListEd::*run)()) {
    auto* action = new QAction(caption, this);
    action->setObjectName(QLatin1String(name));
    action->setToolTip(caption);
    connect(action, &QAction::triggered, this, run);
    addAction(action);
    return action;
}

QPushButton* TFormObjectsListEd::AddButton(QWidget* parent, const char* name, QAction* action) {
    auto* button = new QPushButton(action->text(), parent);
    button->setObjectName(QLatin1String(name));
    button->setAccessibleName(action->text());
    // The button is not auto-default, so Enter reaches Apply, the one default button, rather than
    // whichever button has focus.
    button->setAutoDefault(false);
    connect(button, &QPushButton::clicked, action, &QAction::trigger);
    const auto follow = [button, action] { button->setEnabled(action->isEnabled()); };
    connect(action, &QAction::changed, button, follow);
    // Runs once so the button starts in the action's current state.
    follow();
    return button;
}

int TFormObjectsListEd::SelectedRow() const {
    const auto selected = list_->selectedItems();
    // Returns -1 when nothing is selected.
    return selected.isEmpty() ? -1 : list_->row(selected.first());
}

void TFormObjectsListEd::ClearFields() {
    name_->clear();
    region_->clear();
    address_->clear();
    // A cleared form starts with phone "0" and time zone 0, not an empty phone.
    phone_->setText(QStringLiteral("0"));
    timeZone_->setValue(0);
}

void TFormObjectsListEd::SetEditing(bool on) {
    // The list is locked while editing, so the selected row stays the site that Apply writes back
    // in Edit mode.
    list_->setEnabled(!on);
    for (QWidget* w : {static_cast<QWidget*>(name_), static_cast<QWidget*>(phone_),
                       static_cast<QWidget*>(region_), static_cast<QWidget*>(address_),
                       static_cast<QWidget*>(timeZone_)})
        w->setEnabled(on);
    apply_->setEnabled(on);
    cancel_->setEnabled(on);
    if (on) name_->setFocus();
}

void TFormObjectsListEd::ShowSite() {
    TLANDObject* site = sites_.CurrentSite();
    // With no current site, the fields are left as they are.
    if (!site) return;
    name_->setText(FromAnsi(site->GetSiteName()));
    phone_->setText(FromAnsi(site->GetPhone()));
    region_->setText(FromAnsi(site->GetRegion()));
    timeZone_->setValue(site->GetTimeZone());
    address_->setText(FromAnsi(site->GetAddress()));
}

// Writes all five fields into whichever site is current, so the caller must make the right one
// current first.
void TFormObjectsListEd::StoreSite() {
    TLANDObject* site = sites_.CurrentSite();
    if (!site) return;
    site->SetPhone(ToAnsi(phone_->text()));
    site->SetRegion(ToAnsi(region_->text()));
    site->SetAddress(ToAnsi(address_->text()));
    site->SetTimeZone(timeZone_->value());
    site->SetSiteName(ToAnsi(name_->text()));
}

void TFormObjectsListEd::RefreshList() {
    selectItem_->setEnabled(false);
    delete_->setEnabled(false);
    edit_->setEnabled(false);
    list_->clear();
    // Reading each name moves the current site, which is the last one after the loop. selectItem_
    // is off here, so the added items fire nothing.
    for (int i = 0; i < sites_.Count(); ++i) {
        sites_.SetItemIndex(i);
        list_->addItem(FromAnsi(sites_.CurrentSite()->GetSiteName()));
    }
    if (list_->count() > 0) {
        Action1SelectedItemExecute();
        selectItem_->setEnabled(true);
        delete_->setEnabled(true);
        edit_->setEnabled(true);
    }
    // This runs again after the enabling above, so Edit, Delete and the fields end up following
    // whatever row is selected at this point.
    Action1SelectedItemExecute();
}

void TFormObjectsListEd::Action1SelectedItemExecute() {
    const int row = SelectedRow();
    // With a selected row, that site becomes current and is shown. Without one, the fields are
    // emptied and Edit and Delete are switched off.
    if (list_->count() > 0 && row >= 0) {
        sites_.SetItemIndex(row);
        ShowSite();
        delete_->setEnabled(true);
        edit_->setEnabled(true);
    } else {
        delete_->setEnabled(false);
        edit_->setEnabled(false);
        ClearFields();
    }
}

void TFormObjectsListEd::Action1EditExecute() {
    // Clear List and selection following stay off until Apply or Cancel.
    clearList_->setEnabled(false);
    selectItem_->setEnabled(false);
    SetEditing(true);
    mode_ = TMode::Edit;
}

void TFormObjectsListEd::Action1NewExecute() {
    Action1EditExecute();
    // Runs Edit first and then overwrites mode_, so Apply knows to add a site.
    ClearFields();
    mode_ = TMode::New;
}

void TFormObjectsListEd::Action1ApplyExecute() {
    selectItem_->setEnabled(false);
    // Edit mode writes over the selected site. New adds a site and writes into whichever site
    // AddSite leaves current, and the list item added here is replaced when RefreshList rebuilds
    // the list.
    if (mode_ == TMode::Edit) {
        sites_.SetItemIndex(SelectedRow());
        StoreSite();
    } else {
        sites_.AddSite();
        StoreSite();
        list_->addItem(name_->text());
    }
    RefreshList();
    try {
        // The directory is saved after the list is rebuilt. A failure is reported with the path
        // and the reason, and the edited sites stay in memory.
        sites_.SaveSites();
    } catch (const std::exception& e) {
        dialogs_.ShowMessage("The sites directory could not be saved to " + sites_.Path() + " (" +
                             e.what() +
                             "). The changes are kept while the program runs; Apply again to "
                             "retry.");
    }
    SetEditing(false);
    clearList_->setEnabled(true);
}

void TFormObjectsListEd::Action1CancelExecute() {
    SetEditing(false);
    // Selection following is switched back on before the fields are reloaded from the stored site.
    selectItem_->setEnabled(true);
    clearList_->setEnabled(true);
    // What was typed is dropped: the fields show the stored site again.
    Action1SelectedItemExecute();
}

void TFormObjectsListEd::Action1DeleteExecute() {
    const int row = SelectedRow();
    // Nothing happens when no row is selected or there are no sites.
    if (sites_.Count() == 0 || row < 0) return;
    // selectItem_ is off while deleting and rebuilding, so the rebuild's selection changes do not
    // show a site again.
    selectItem_->setEnabled(false);
    sites_.Delete(row);
    RefreshList();
    selectItem_->setEnabled(true);
}

void TFormObjectsListEd::Action1ClearListExecute() {
    // On No, nothing changes. The emptied directory is saved only by a later Apply, the one place
    // SaveSites is called.
    if (!dialogs_.Confirm(QStringLiteral("Clear all objects?"))) return;
    sites_.Clear();
    RefreshList();
}
