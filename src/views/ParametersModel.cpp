// SPDX-License-Identifier: GPL-3.0-or-later
#include "ParametersModel.h"

#include "ViewIcons.h"
#include "ViewText.h"

#include <QColor>
#include <QGuiApplication>
#include <QPalette>

namespace {

// Any number other than the four named states, kNotRead included, reads "not read".
QString StateText(int state) {
    switch (state) {
    case static_cast<int>(TParamState::InLimits):
        return "within limits";
    case static_cast<int>(TParamState::AtOrAboveMax):
        return "at or above MAX";
    case static_cast<int>(TParamState::BelowMin):
        return "below MIN";
    case static_cast<int>(TParamState::NotWatched):
        return "not watched";
    default:
        return "not read";
    }
}

// Only these two states get the warning background; NotWatched and not read do not.
bool OutOfLimits(int state) {
    return state == static_cast<int>(TParamState::AtOrAboveMax) ||
           state == static_cast<int>(TParamState::BelowMin);
}

// Red laid over the theme's own base colour: a light tint on a light theme,
// a dark red on a dark one; the theme's text colour stays readable on both.
QColor WarningBackground() {
    // Each channel is mixed as base × 0.65 + red × 0.35: on a white base, red gives 1 × 0.65 +
    // 220/255 × 0.35 ≈ 0.95 and green 0.65 + 30/255 × 0.35 ≈ 0.69.
    const QColor base = QGuiApplication::palette().color(QPalette::Base);
    const QColor red(220, 30, 30);
    constexpr double a = 0.35;
    return QColor::fromRgbF(float(base.redF() * (1 - a) + red.redF() * a),
                            float(base.greenF() * (1 - a) + red.greenF() * a),
                            float(base.blueF() * (1 - a) + red.blueF() * a));
}

QString Ascii(const std::string& s) {
    // Each byte becomes one character; bytes are never joined into multibyte characters.
    return QString::fromLatin1(s.data(), qsizetype(s.size()));
}

} // namespace

TParametersModel::TParametersModel(const IViewIcons* icons, QObject* parent)
    : QAbstractTableModel(parent), icons_(icons) {}

// Returns false and leaves the row as it was when freshness and the raw value match what the row
// already holds.
bool TParametersModel::Read(const TLANObject& device, int i, TRow& row) {
    static const std::string kValue = "VALUE";
    const TParameters& params = device.Parameters();
    const bool fresh = params.ValueFresh(i);
    const std::int32_t raw = params.ItemIntAt(i, kValue);
    // A row never read has a null value, so its first Read always fills it, even when fresh and
    // raw equal the defaults false and 0.
    if (fresh == row.fresh && raw == row.raw && !row.value.isNull()) return false;
    row.fresh = fresh;
    row.raw = raw;
    // A value the last reply did not carry is an old one: not shown as
    // current, and not judged against the limits.
    if (fresh) {
        row.value = Ascii(FormatValue(row.format, static_cast<std::uint32_t>(raw)));
        // The mode and the raw limits are the row's own, set by Rebuild before its first Read.
        row.state = static_cast<int>(ParameterState(
            static_cast<std::uint32_t>(row.mode), static_cast<std::uint32_t>(raw),
            static_cast<std::uint32_t>(row.minRaw), static_cast<std::uint32_t>(row.maxRaw)));
    } else {
        row.value = "not read";
        row.state = kNotRead;
    }
    return true;
}

void TParametersModel::Rebuild(const TLANObject* device) {
    // A full reset: the row count and every cell may change, so views drop their rows.
    beginResetModel();
    rows_.clear();
    longest_ = 0;
    if (device) {
        const int n = device->Parameters().ItemCount();
        rows_.resize(static_cast<std::size_t>(n));
        for (int i = 0; i < n; ++i) {
            const TParameterRow p = device->Parameters().RowAt(i);
            TRow& row = rows_[static_cast<std::size_t>(i)];
            row.name = DeviceText(p.name);
            row.dim = DeviceText(p.dim);
            row.min = Ascii(FormatValue(p.format, static_cast<std::uint32_t>(p.min)));
            row.max = Ascii(FormatValue(p.format, static_cast<std::uint32_t>(p.max)));
            row.format = p.format;
            row.mode = p.mode;
            row.minRaw = p.min;
            row.maxRaw = p.max;
            // Called after the limits and format are in the row, since Read judges the value
            // against them.
            Read(*device, i, row);
            // Counted in QString units, taken from the converted name.
            longest_ = std::max(longest_, int(row.name.size()));
        }
    }
    endResetModel();
}

// For example, rows 2 and 3 change value only, row 4 stays, row 5 changes state: two signals, rows
// 2 to 3 in the value column, then row 5 across every column.
void TParametersModel::UpdateValues(const TLANObject& device) {
    // Neighbouring rows that changed are announced together; a run in which
    // some state moved repaints whole rows (image, background, tool tip),
    // one of values only its value cells.
    int first = -1, last = -1;
    bool wholeRows = false;
    const auto flush = [&] {
        if (first < 0) return;
        if (wholeRows)
            emit dataChanged(index(first, 0), index(last, colCount - 1));
        else
            emit dataChanged(index(first, colValue), index(last, colValue), {Qt::DisplayRole});
        first = last = -1;
        wholeRows = false;
    };
    // Only rows present both here and in the device are compared, so a device with fewer
    // parameters than rows leaves the rest untouched.
    const int n = std::min(int(rows_.size()), device.Parameters().ItemCount());
    for (int i = 0; i < n; ++i) {
        TRow& row = rows_[static_cast<std::size_t>(i)];
        const int state = row.state;
        const QString value = row.value;
        // Read can return true while the text and state stay the same, for example a raw change
        // while the value is not fresh; no signal is sent then.
        const bool moved = Read(device, i, row) && (row.state != state || row.value != value);
        if (!moved) {
            flush();
            continue;
        }
        if (first < 0) first = i;
        last = i;
        wholeRows = wholeRows || row.state != state;
    }
    flush();
}

void TParametersModel::SetCheckable(bool on) {
    if (checkable_ == on) return;
    checkable_ = on;
    // Only the name column's check state is announced, and nothing when there are no rows.
    if (!rows_.empty())
        emit dataChanged(index(0, 0), index(rowCount() - 1, 0), {Qt::CheckStateRole});
}

void TParametersModel::SetAllChecked(bool on) {
    bool changed = false;
    for (TRow& row : rows_) {
        // Checked against the old mark before it is overwritten, so a call that changes nothing
        // sends no signal.
        changed = changed || row.checked != on;
        row.checked = on;
    }
    if (changed) emit dataChanged(index(0, 0), index(rowCount() - 1, 0), {Qt::CheckStateRole});
}

std::vector<std::uint8_t> TParametersModel::CheckedRows() const {
    std::vector<std::uint8_t> rows;
    // Indexes stop at 255 so each fits one byte; rows past that are never reported even when
    // checked.
    for (std::size_t i = 0; i < rows_.size() && i < 256; ++i)
        if (rows_[i].checked) rows.push_back(static_cast<std::uint8_t>(i));
    return rows;
}

int TParametersModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(rows_.size());
}

int TParametersModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : colCount;
}

QVariant TParametersModel::data(const QModelIndex& index, int role) const {
    // Rejects indexes outside the rows before rows_ is indexed.
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const TRow& row = rows_[static_cast<std::size_t>(index.row())];
    switch (role) {
    case Qt::DisplayRole:
        switch (index.column()) {
        case colName:
            return row.name;
        case colValue:
            return row.value;
        case colDim:
            return row.dim;
        case colMin:
            return row.min;
        default:
            return row.max;
        }
    case Qt::DecorationRole:
        // No image for a not-read row, or without icons.
        if (index.column() == colName && icons_ && row.state != kNotRead)
            return icons_->StateImage(row.state);
        return {};
    case Qt::CheckStateRole:
        if (index.column() == colName && checkable_)
            return row.checked ? Qt::Checked : Qt::Unchecked;
        return {};
    case Qt::BackgroundRole:
        // The warning background covers every column of the row, not only the value.
        return OutOfLimits(row.state) ? QVariant(WarningBackground()) : QVariant();
    case Qt::ForegroundRole:
        // A not-read value is drawn in the theme's placeholder colour, so it looks different from
        // a current one.
        if (index.column() == colValue && row.state == kNotRead)
            return QGuiApplication::palette().color(QPalette::PlaceholderText);
        return {};
    case Qt::ToolTipRole:
    case Qt::AccessibleDescriptionRole:
        return row.name + ": " + StateText(row.state);
    case kStateRole:
        return row.state;
    default:
        return {};
    }
}

bool TParametersModel::setData(const QModelIndex& index, const QVariant& value, int role) {
    // Only the name column takes a check mark, and only while checkable; any other edit is
    // refused.
    if (role != Qt::CheckStateRole || !checkable_ || index.column() != colName ||
        !checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return false;
    rows_[static_cast<std::size_t>(index.row())].checked =
        value.value<Qt::CheckState>() == Qt::Checked;
    emit dataChanged(index, index, {Qt::CheckStateRole});
    return true;
}

Qt::ItemFlags TParametersModel::flags(const QModelIndex& index) const {
    Qt::ItemFlags f = QAbstractTableModel::flags(index);
    if (index.isValid() && index.column() == colName && checkable_) f |= Qt::ItemIsUserCheckable;
    return f;
}

QVariant TParametersModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
    static const char* const titles[colCount] = {"PARAMETER", "VALUE", "DIM.", "MIN", "MAX"};
    // Sections outside 0 to colCount - 1 get no title.
    return section >= 0 && section < colCount ? QString(titles[section]) : QVariant();
}
