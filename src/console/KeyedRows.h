// SPDX-License-Identifier: GPL-3.0-or-later
// A table model whose rows are known by a key (a site's name, an alarm's
// id). A new poll's rows replace the old ones by key: a row that stays
// keeps its place and signals a change only if it differs, a row that went
// is removed, a new one is appended. A view never sees a reset, so a poll
// that changes one alarm repaints one row and keeps the selection.
#pragma once

#include <QAbstractTableModel>
#include <QHash>
#include <vector>

// Row: a `key` member (QString) and operator==.
template <class Row> class TKeyedRowsModel : public QAbstractTableModel {
public:
    using QAbstractTableModel::QAbstractTableModel;

    int rowCount(const QModelIndex& parent = {}) const override {
        return parent.isValid() ? 0 : static_cast<int>(rows_.size());
    }
    // The row of `key`; -1 when none.
    int RowOf(const QString& key) const {
        for (std::size_t i = 0; i < rows_.size(); ++i)
            if (rows_[i].key == key) return static_cast<int>(i);
        return -1;
    }
    const Row* RowAt(int row) const {
        return row >= 0 && row < rowCount() ? &rows_[static_cast<std::size_t>(row)] : nullptr;
    }

protected:
    // `fresh` in the service's order; a key it repeats is taken once.
    void Replace(std::vector<Row> fresh) {
        QHash<QString, std::size_t> wanted;
        std::vector<Row> unique;
        for (Row& r : fresh)
            if (!wanted.contains(r.key)) {
                wanted.insert(r.key, unique.size());
                unique.push_back(std::move(r));
            }
        for (int i = rowCount() - 1; i >= 0; --i) {
            if (wanted.contains(rows_[static_cast<std::size_t>(i)].key)) continue;
            // Neighbouring rows that go together go in one step.
            int first = i;
            while (first > 0 && !wanted.contains(rows_[static_cast<std::size_t>(first - 1)].key))
                --first;
            beginRemoveRows({}, first, i);
            rows_.erase(rows_.begin() + first, rows_.begin() + i + 1);
            endRemoveRows();
            i = first;
        }
        std::vector<bool> kept(unique.size(), false);
        for (std::size_t i = 0; i < rows_.size(); ++i) {
            const std::size_t at = wanted.value(rows_[i].key);
            kept[at] = true;
            Row& now = unique[at];
            if (rows_[i] == now) continue;
            rows_[i] = std::move(now);
            const int row = static_cast<int>(i);
            emit this->dataChanged(this->index(row, 0), this->index(row, columnCount() - 1));
        }
        std::vector<Row> added;
        for (std::size_t i = 0; i < unique.size(); ++i)
            if (!kept[i]) added.push_back(std::move(unique[i]));
        if (added.empty()) return;
        beginInsertRows({}, rowCount(), rowCount() + static_cast<int>(added.size()) - 1);
        for (Row& r : added)
            rows_.push_back(std::move(r));
        endInsertRows();
    }

    std::vector<Row> rows_;
};
