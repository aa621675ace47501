// SPDX-License-Identifier: GPL-3.0-or-later
// The rows of the parameters view: one per parameter of the shown device,
// with its value, unit and limits in the row's format, a state image, the
// operator's check mark, and a warning background for a value outside its
// limits. A values reply changes only the rows whose text or state moved,
// so a scan tick repaints nothing when nothing changed.
#pragma once

#include "ObjectsList.h"

#include <QAbstractTableModel>
#include <cstdint>
#include <vector>

class IViewIcons;

class TParametersModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum TColumn { colName, colValue, colDim, colMin, colMax, colCount };
    // The row's state: a TParamState number, or kNotRead.
    static constexpr int kStateRole = Qt::UserRole + 1;
    static constexpr int kNotRead = -1;

    // `icons` may be null (no images).
    explicit TParametersModel(const IViewIcons* icons, QObject* parent = nullptr);

    // Every row afresh from the device's parameters; none without a device.
    void Rebuild(const TLANObject* device);
    // New values of the device the rows were built from.
    void UpdateValues(const TLANObject& device);
    // Check marks are offered only while a session can read.
    void SetCheckable(bool on);
    bool Checkable() const { return checkable_; }
    void SetAllChecked(bool on);
    // The 0-based indexes of the checked rows, in row order.
    std::vector<std::uint8_t> CheckedRows() const;
    // The longest parameter name, in characters.
    int LongestName() const { return longest_; }

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role) override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

private:
    struct TRow {
        QString name, value, dim, min, max;
        // What a values reply can change is judged on the raw numbers; the
        // limits and the format come with the row and stay.
        std::int32_t format = 0, mode = 0, minRaw = 0, maxRaw = 0, raw = 0;
        bool fresh = false;
        int state = kNotRead;
        bool checked = false;
    };
    // The row's value and state from the device; false when neither moved.
    static bool Read(const TLANObject& device, int i, TRow& row);

    const IViewIcons* icons_;
    std::vector<TRow> rows_;
    bool checkable_ = false;
    int longest_ = 0;
};
