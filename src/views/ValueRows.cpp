// SPDX-License-Identifier: GPL-3.0-or-later
#include "ValueRows.h"

namespace {

// The key cell is never editable and shows its own text as tooltip. The value cell is editable
// unless `readOnly` and carries its style under kEditStyleRole. The answer is the new row's index,
// the count less one.
int AddRow(QStandardItemModel& grid, const QString& key, const QString& value, bool readOnly,
           TEditStyle style) {
    auto* keyItem = new QStandardItem(key);
    keyItem->setToolTip(key);
    keyItem->setEditable(false);
    auto* valueItem = new QStandardItem(value);
    valueItem->setEditable(!readOnly);
    valueItem->setData(static_cast<int>(style), kEditStyleRole);
    grid.appendRow({keyItem, valueItem});
    return grid.rowCount() - 1;
}

} // namespace

int AddValueRow(QStandardItemModel& grid, const QString& key, const QString& value, bool readOnly) {
    return AddRow(grid, key, value, readOnly, TEditStyle::Simple);
}

int AddEllipsisRow(QStandardItemModel& grid, const QString& key, const QString& value,
                   bool readOnly) {
    return AddRow(grid, key, value, readOnly, TEditStyle::Ellipsis);
}

int AddPickRow(QStandardItemModel& grid, const QString& key, const QString& value, bool readOnly,
               const QStringList* picks) {
    const int row = AddRow(grid, key, value, readOnly, TEditStyle::PickList);
    // A null `picks` stores an empty list, so every pick row has the role set.
    grid.item(row, 1)->setData(picks ? *picks : QStringList{}, kPickListRole);
    return row;
}

void ResetValueGrid(QStandardItemModel& grid, const QString& keyTitle, const QString& valueTitle) {
    // clear() drops the column count and header labels too, so both are set again.
    grid.clear();
    grid.setColumnCount(2);
    grid.setHorizontalHeaderLabels({keyTitle, valueTitle});
}
