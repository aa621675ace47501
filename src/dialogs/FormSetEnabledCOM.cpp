// SPDX-License-Identifier: GPL-3.0-or-later
#include "FormSetEnabledCOM.h"

#include "AnsiText.h"
#include "PortPaths.h"
#include "SetEnabledCOM.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <cstdlib>

namespace {
// Column indexes of each tree row: the COM name with its check box, then the text of the device
// that name leads to.
enum { colName, colDevice };
} // namespace

TFormSetEnabledCOM::TFormSetEnabledCOM(TEnCOMList& list, std::vector<TPortListing> ports,
                                       QWidget* parent)
    : QDialog(parent), list_(list), ports_(std::move(ports)) {
    setObjectName(QStringLiteral("FormSetEnabledCOM"));
    setWindowTitle(QStringLiteral("Set Enabled Port"));
    setAccessibleName(windowTitle());

    checkList_ = new QTreeWidget(this);
    checkList_->setObjectName(QStringLiteral("CheckListBox1"));
    checkList_->setAccessibleName(QStringLiteral("Ports"));
    checkList_->setRootIsDecorated(false);
    checkList_->setUniformRowHeights(true);
    checkList_->setHeaderLabels({QStringLiteral("Port"), QStringLiteral("Device")});
    checkList_->header()->setStretchLastSection(true);
    // Every row is checkable but not editable. Both tool tips repeat the device text so that a
    // long description can be read in full. These calls come before the itemChanged connection, so
    // filling the list never sets Modified.
    const auto addLine = [this](const QString& name, bool checked) {
        auto* item = new QTreeWidgetItem(checkList_, {name, Describe(name)});
        item->setToolTip(colName, item->text(colDevice));
        item->setToolTip(colDevice, item->text(colDevice));
        item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
        item->setCheckState(colName, checked ? Qt::Checked : Qt::Unchecked);
    };
    // An existing list gives the rows in its own order, with its marks. An empty one gets COM1 ..
    // kMaxComPort, all unchecked. TakeMarks relies on row i matching list entry i.
    if (list_.Count() > 0) {
        for (int i = 0; i < list_.Count(); ++i)
            addLine(FromAnsi(list_.Name(i)), list_.Mark(i) != 0);
    } else {
        for (int n = 1; n <= kMaxComPort; ++n)
            addLine(QStringLiteral("COM%1").arg(n), false);
    }
    checkList_->resizeColumnToContents(colName);
    // Adds 8 pixels to the fitted width of the name column.
    checkList_->setColumnWidth(colName, checkList_->columnWidth(colName) + 8);
    // Sizes the list to show up to kMaxComPort rows without scrolling, plus the header, frame and
    // a small margin.
    const int rows = std::min(checkList_->topLevelItemCount(), kMaxComPort);
    const int rowHeight = checkList_->sizeHintForRow(0);
    checkList_->setMinimumHeight(rows * rowHeight + checkList_->header()->sizeHint().height() +
                                 2 * checkList_->frameWidth() + 4);
    checkList_->setMinimumWidth(540);
    // Fires for a check toggle, and also when DeviceChosen rewrites a row's text and tool tips, so
    // choosing a device also marks the list modified.
    connect(checkList_, &QTreeWidget::itemChanged, this, [this] { list_.Modified = true; });
    connect(checkList_, &QTreeWidget::currentItemChanged, this,
            &TFormSetEnabledCOM::CurrentChanged);

    // The devices no COM name leads to yet, neither by an entry nor as its
    // default device, by the names that keep leading to the same adapter
    // whatever order devices are plugged in.
    deviceLabel_ = new QLabel(QStringLiteral("Device:"), this);
    device_ = new QComboBox(this);
    device_->setObjectName(QStringLiteral("ComboDevice"));
    device_->setAccessibleName(QStringLiteral("Device for the port"));
    device_->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    device_->setMinimumContentsLength(30);
    device_->addItem(QStringLiteral("its default device"));
    // Index 0 carries no data, which DeviceChosen reads as "back to the default". Each later entry
    // keeps its stable path as both text and data.
    for (const TPortListing& row : ports_)
        if (row.present && row.comName.empty() && !LeadsToByDefault(row.device.path))
            device_->addItem(QString::fromStdString(row.device.StablePath()),
                             QString::fromStdString(row.device.StablePath()));
    deviceLabel_->setBuddy(device_);
    connect(device_, &QComboBox::activated, this, &TFormSetEnabledCOM::DeviceChosen);

    auto* buttons = new QDialogButtonBox(this);
    QPushButton* cancel =
        buttons->addButton(QStringLiteral("Cancel"), QDialogButtonBox::RejectRole);
    cancel->setObjectName(QStringLiteral("Button1"));
    cancel->setAccessibleName(cancel->text());
    QPushButton* ok = buttons->addButton(QStringLiteral("Ok"), QDialogButtonBox::AcceptRole);
    ok->setObjectName(QStringLiteral("Button2"));
    ok->setAccessibleName(ok->text());
    ok->setDefault(true);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto* deviceRow = new QHBoxLayout;
    deviceRow->addWidget(deviceLabel_);
    deviceRow->addWidget(device_, 1);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(checkList_, 1);
    layout->addLayout(deviceRow);
    layout->addWidget(buttons);
    // Selecting the first row and calling CurrentChanged directly sets the label and the combo's
    // state before the dialog is shown.
    checkList_->setCurrentItem(checkList_->topLevelItem(0));
    CurrentChanged();
}

// Accepts only the exact form /dev/ttyS<k> whose COM<k+1> has no entry. For /dev/ttyS3, atoi gives
// 3, so COM4 is checked. Rebuilding the path from n rejects other spellings: /dev/ttyS03 rebuilds
// to /dev/ttyS3 and fails, and /dev/ttySx reads as 0 and rebuilds to /dev/ttyS0.
bool TFormSetEnabledCOM::LeadsToByDefault(const std::string& path) const {
    const std::string prefix = "/dev/ttyS";
    if (path.rfind(prefix, 0) != 0) return false;
    const int n =
        ComPortNumber("COM" + std::to_string(std::atoi(path.c_str() + prefix.size()) + 1));
    return n != 0 && path == prefix + std::to_string(n - 1) &&
           !Mapped(QStringLiteral("COM%1").arg(n));
}

// A name that ComPortNumber turns into 0 is never mapped, since the n != 0 test fails on every
// row.
bool TFormSetEnabledCOM::Mapped(const QString& name) const {
    const int n = ComPortNumber(name.toStdString());
    for (const TPortListing& row : ports_)
        if (n != 0 && ComPortNumber(row.comName) == n) return true;
    return false;
}

// Without port listings the device column stays blank. A pending choice shows its path marked "(on
// OK)" in place of what the name leads to now.
QString TFormSetEnabledCOM::Describe(const QString& name) const {
    if (ports_.empty()) return {};
    const auto chosen = chosen_.find(name.toStdString());
    if (chosen != chosen_.end()) return QString::fromStdString(chosen->second) + " (on OK)";
    return QString::fromStdString(DescribeComPort(name.toStdString(), ports_));
}

// The combo is enabled only for a current row whose name is a valid COM number without an entry,
// and only when at least one device is offered besides the default. setCurrentIndex does not emit
// activated, so this never calls DeviceChosen. A chosen path no longer in the combo falls back to
// index 0.
void TFormSetEnabledCOM::CurrentChanged() {
    const QTreeWidgetItem* item = checkList_->currentItem();
    const QString name = item ? item->text(colName) : QString();
    // A name that has a device of its own keeps it: the INI file says so.
    const bool free = item && !Mapped(name) && ComPortNumber(name.toStdString()) != 0;
    device_->setEnabled(free && device_->count() > 1);
    deviceLabel_->setText(item ? QStringLiteral("Device for %1:").arg(name)
                               : QStringLiteral("Device:"));
    const auto chosen = chosen_.find(name.toStdString());
    device_->setCurrentIndex(
        chosen == chosen_.end()
            ? 0
            : std::max(0, device_->findData(QString::fromStdString(chosen->second))));
}

// Example: COM5 holds X and X is now chosen for COM7. COM5's choice is erased and COM7 gets X.
// Every row is then redescribed, because one choice can change another row's text.
void TFormSetEnabledCOM::DeviceChosen(int index) {
    QTreeWidgetItem* item = checkList_->currentItem();
    if (!item) return;
    const std::string name = item->text(colName).toStdString();
    const QString path = device_->itemData(index).toString();
    if (path.isEmpty()) {
        chosen_.erase(name);
    } else {
        // One device, one name: a device chosen again leaves the other name.
        for (auto it = chosen_.begin(); it != chosen_.end();)
            it = it->second == path.toStdString() ? chosen_.erase(it) : std::next(it);
        chosen_[name] = path.toStdString();
    }
    for (int i = 0; i < checkList_->topLevelItemCount(); ++i) {
        QTreeWidgetItem* line = checkList_->topLevelItem(i);
        line->setText(colDevice, Describe(line->text(colName)));
        line->setToolTip(colName, line->text(colDevice));
        line->setToolTip(colDevice, line->text(colDevice));
    }
}

// Row i's check state becomes entry i's mark. The min keeps both indexes in range if the list and
// the rows differ in length.
void TFormSetEnabledCOM::TakeMarks() {
    if (list_.Count() == 0) list_.AddDefaultPorts();
    const int n = std::min(list_.Count(), checkList_->topLevelItemCount());
    for (int i = 0; i < n; ++i)
        list_.SetMark(i, checkList_->topLevelItem(i)->checkState(colName) == Qt::Checked ? 1 : 0);
}
