// SPDX-License-Identifier: GPL-3.0-or-later
#include "SitesModels.h"

#include "AnsiText.h"
#include "LANSession.h"
#include "Sites.h"

// The model keeps a reference to the list and copies none of it; Reload must follow any change to
// the list.
TSitesModel::TSitesModel(TLANObjectsList& sites, QIcon siteIcon, QObject* parent)
    : QAbstractListModel(parent), sites_(sites), icon_(std::move(siteIcon)) {}

int TSitesModel::rowCount(const QModelIndex& parent) const {
    // A flat list: a valid parent has no child rows.
    return parent.isValid() ? 0 : sites_.Count();
}

TLANDObject* TSitesModel::Site(int row) const {
    return sites_.GetSite(row);
}

QVariant TSitesModel::data(const QModelIndex& index, int role) const {
    // A row for which the list gives no site yields an empty value for every role.
    TLANDObject* site = Site(index.row());
    if (!site) return {};
    // Screen readers get the same name the view shows, converted with FromAnsi.
    if (role == Qt::DisplayRole || role == Qt::AccessibleTextRole)
        return FromAnsi(site->GetSiteName());
    if (role == Qt::DecorationRole) return icon_;
    return {};
}

// Nothing is cached, so an empty reset only makes views read the count and data from the list
// again.
void TSitesModel::Reload() {
    beginResetModel();
    endResetModel();
}

int TSiteFieldsModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(rows_.size());
}

int TSiteFieldsModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : 2;
}

QVariant TSiteFieldsModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= rows_.size()) return {};
    if (role != Qt::DisplayRole && role != Qt::AccessibleTextRole) return {};
    const auto& row = rows_[index.row()];
    // Column 0 holds the attribute's name and column 1 its value.
    return index.column() == 0 ? row.first : row.second;
}

QVariant TSiteFieldsModel::headerData(int section, Qt::Orientation o, int role) const {
    if (o != Qt::Horizontal || role != Qt::DisplayRole) return {};
    return section == 0 ? QStringLiteral("Attribute") : QStringLiteral("Value");
}

// The rows are a copy made now: later changes to the site appear only after another Show. A site
// with no items, or null, gives an empty table.
void TSiteFieldsModel::Show(TLANDObject* site) {
    beginResetModel();
    rows_.clear();
    if (site && site->ItemCount() > 0) {
        TAttribute& fields = site->GetAttributes();
        for (int r = 0; r < fields.RecCount(); ++r) {
            // The attribute table is read by moving its current record, which is left on the last
            // record.
            fields.SetRecNo(r);
            rows_.append({FromAnsi(fields.GetName()), FromAnsi(fields.GetValue())});
        }
    }
    endResetModel();
}

namespace {
// The two arrays run in parallel by column: column 2 shows fName under OBJECT. The fDateBegin in
// column 0 is never read, because data() gives the row number there.
const char* const kSessionColumns[] = {"N", "DATE", "OBJECT", "REGION", "PHONE"};
const TLANSessionList::Field kSessionFields[] = {
    TLANSessionList::fDateBegin, TLANSessionList::fDateBegin, TLANSessionList::fName,
    TLANSessionList::fRegion, TLANSessionList::fPhone};
} // namespace

TSessionsModel::TSessionsModel(TLANSessionList& sessions, QObject* parent)
    : QAbstractTableModel(parent), sessions_(sessions) {}

int TSessionsModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : sessions_.Count();
}

int TSessionsModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : 5;
}

QVariant TSessionsModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= sessions_.Count()) return {};
    if (role != Qt::DisplayRole && role != Qt::AccessibleTextRole) return {};
    // Numbering starts at 1: row 0 shows "1".
    if (index.column() == 0) return QString::number(index.row() + 1);
    return FromAnsi(sessions_.Table().GetText(index.row(), kSessionFields[index.column()]));
}

QVariant TSessionsModel::headerData(int section, Qt::Orientation o, int role) const {
    // The bounds test keeps the index inside the five headers of kSessionColumns.
    if (o != Qt::Horizontal || role != Qt::DisplayRole || section < 0 || section > 4) return {};
    return QLatin1String(kSessionColumns[section]);
}

// As in the sites model, the reset only makes views read the session list again.
void TSessionsModel::Reload() {
    beginResetModel();
    endResetModel();
}
