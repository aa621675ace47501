// SPDX-License-Identifier: GPL-3.0-or-later
// The read-only name/value lists of the connection window (attributes,
// controls, commands). Shown again, the list keeps the rows that stay,
// inserts or removes rows at its end and tells the view only of the rows
// that changed, so a selection and the row buttons survive a reply.
#pragma once

#include "ValueRows.h"

#include <QAbstractTableModel>
#include <vector>

class TValueListModel : public QAbstractTableModel {
    Q_OBJECT
public:
    struct TRow {
        QString key, value;
        TEditStyle style = TEditStyle::Simple;
        friend bool operator==(const TRow&, const TRow&) = default;
    };

    TValueListModel(const QString& keyTitle, const QString& valueTitle, QObject* parent = nullptr);

    void SetRows(std::vector<TRow> rows);
    // The value of one row; nothing for a row that is not there.
    void SetValue(int row, const QString& value);
    void Clear() { SetRows({}); }

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

private:
    QString titles_[2];
    std::vector<TRow> rows_;
};
