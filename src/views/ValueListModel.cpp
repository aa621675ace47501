// SPDX-License-Identifier: GPL-3.0-or-later
#include "ValueListModel.h"

#include <algorithm>

// SetRows works in three steps: it drops the tail, updates the shared prefix row by row, then
// appends. For example, 5 rows replaced by 3 removes rows 3–4 and compares rows 0–2; 2 rows
// replaced by 4 compares rows 0–1 and inserts rows 2–3.
TValueListModel::TValueListModel(const QString& keyTitle, const QString& valueTitle,
                                 QObject* parent)
    : QAbstractTableModel(parent), titles_{keyTitle, valueTitle} {}

void TValueListModel::SetRows(std::vector<TRow> rows) {
    // This is taken before any removal. After the removal rows_ holds exactly `kept` rows, so the
    // comparison loop indexes only inside both vectors.
    const int kept = static_cast<int>(std::min(rows.size(), rows_.size()));
    const int had = static_cast<int>(rows_.size());
    const int now = static_cast<int>(rows.size());
    if (now < had) {
        beginRemoveRows({}, now, had - 1);
        rows_.resize(static_cast<std::size_t>(now));
        endRemoveRows();
    }
    for (int i = 0; i < kept; ++i) {
        const auto at = static_cast<std::size_t>(i);
        // Equal rows emit nothing, so the view's selection and row widgets stay untouched.
        if (rows_[at] == rows[at]) continue;
        rows_[at] = rows[at];
        emit dataChanged(index(i, 0), index(i, 1));
    }
    if (now > had) {
        beginInsertRows({}, had, now - 1);
        // Only the incoming rows from index `had` on are copied in; the first `had` were handled
        // by the loop.
        rows_.insert(rows_.end(), rows.begin() + had, rows.end());
        endInsertRows();
    }
}

// An index out of range, or an unchanged value, is ignored without a signal. A change signals only
// the value cell.
void TValueListModel::SetValue(int row, const QString& value) {
    if (row < 0 || row >= rowCount()) return;
    QString& held = rows_[static_cast<std::size_t>(row)].value;
    if (held == value) return;
    held = value;
    emit dataChanged(index(row, 1), index(row, 1));
}

int TValueListModel::rowCount(const QModelIndex& parent) const {
    // The model is a flat table, so a valid parent has no children.
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

int TValueListModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : 2;
}

QVariant TValueListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= rowCount() || index.column() > 1) return {};
    const TRow& r = rows_[static_cast<std::size_t>(index.row())];
    const QString& text = index.column() == 0 ? r.key : r.value;
    switch (role) {
    case Qt::DisplayRole:
        return text;
    case Qt::ToolTipRole:
        // The key is also the row's description.
        return index.column() == 0 ? QVariant(r.key) : QVariant();
    // Only the value cell gives its edit style, as the enum's int.
    case kEditStyleRole:
        return index.column() == 1 ? QVariant(static_cast<int>(r.style)) : QVariant();
    default:
        return {};
    }
}

QVariant TValueListModel::headerData(int section, Qt::Orientation orientation, int role) const {
    // Only the two horizontal display titles are given; every other request gets an empty
    // QVariant.
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 || section > 1)
        return {};
    return titles_[section];
}

Qt::ItemFlags TValueListModel::flags(const QModelIndex& index) const {
    // Cells can be selected but never edited.
    return index.isValid() ? Qt::ItemIsEnabled | Qt::ItemIsSelectable : Qt::NoItemFlags;
}
