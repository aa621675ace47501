// SPDX-License-Identifier: GPL-3.0-or-later
// Rows of a name/value grid (the attributes, controls and commands views,
// the sites frames, the library editor): the key is also the row's
// description, the value a text, and each row has its own edit style.
#pragma once

#include <QStandardItemModel>
#include <QStringList>

enum class TEditStyle { Simple, Ellipsis, PickList };

// Item data roles of the value cell.
inline constexpr int kEditStyleRole = Qt::UserRole + 20;
inline constexpr int kPickListRole = Qt::UserRole + 21;

// Each appends one row and answers its index.
int AddValueRow(QStandardItemModel& grid, const QString& key, const QString& value, bool readOnly);
int AddEllipsisRow(QStandardItemModel& grid, const QString& key, const QString& value,
                   bool readOnly);
// The row's pick list is a copy of `picks`, or empty without one.
int AddPickRow(QStandardItemModel& grid, const QString& key, const QString& value, bool readOnly,
               const QStringList* picks = nullptr);

// An empty two-column grid with these titles.
void ResetValueGrid(QStandardItemModel& grid, const QString& keyTitle, const QString& valueTitle);
