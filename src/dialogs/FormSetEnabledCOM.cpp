// SPDX-License-Identifier: GPL-3.0-or-later
#include "FormSetEnabledCOM.h"

#include "AnsiText.h"
#include "PortPaths.h"
#include "SetEnabledCOM.h"

#include <QDialogButtonBox>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

namespace {
constexpr int kColumns = 2;
}

TFormSetEnabledCOM::TFormSetEnabledCOM(TEnCOMList& list, QWidget* parent, const TDescribe& describe)
    : QDialog(parent), list_(list) {
    setObjectName(QStringLiteral("FormSetEnabledCOM"));
    setWindowTitle(QStringLiteral("Set Enabled Port"));
    setAccessibleName(windowTitle());

    checkList_ = new QListWidget(this);
    checkList_->setObjectName(QStringLiteral("CheckListBox1"));
    checkList_->setAccessibleName(QStringLiteral("Ports"));
    // Two columns, filled top to bottom.
    checkList_->setFlow(QListView::TopToBottom);
    checkList_->setWrapping(true);
    checkList_->setResizeMode(QListView::Adjust);
    const auto addLine = [this, &describe](const QString& name, bool checked) {
        auto* item = new QListWidgetItem(name, checkList_);
        if (describe) item->setToolTip(describe(name));
        item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
        item->setCheckState(checked ? Qt::Checked : Qt::Unchecked);
    };
    if (list_.Count() > 0) {
        for (int i = 0; i < list_.Count(); ++i)
            addLine(FromAnsi(list_.Name(i)), list_.Mark(i) != 0);
    } else {
        for (int n = 1; n <= kMaxComPort; ++n)
            addLine(QStringLiteral("COM%1").arg(n), false);
    }
    const int rows = (checkList_->count() + kColumns - 1) / kColumns;
    const int rowHeight = checkList_->sizeHintForRow(0);
    const int columnWidth = checkList_->sizeHintForColumn(0) + 16;
    const int frame = 2 * checkList_->frameWidth() + 4;
    checkList_->setGridSize(QSize(columnWidth, rowHeight));
    checkList_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    checkList_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    checkList_->setFixedSize(kColumns * columnWidth + frame, rows * rowHeight + frame);
    connect(checkList_, &QListWidget::itemChanged, this, [this] { list_.Modified = true; });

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

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(checkList_);
    layout->addWidget(buttons);
}

void TFormSetEnabledCOM::TakeMarks() {
    if (list_.Count() == 0) list_.AddDefaultPorts();
    const int n = std::min(list_.Count(), checkList_->count());
    for (int i = 0; i < n; ++i)
        list_.SetMark(i, checkList_->item(i)->checkState() == Qt::Checked ? 1 : 0);
}
