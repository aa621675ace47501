// SPDX-License-Identifier: GPL-3.0-or-later
// The sites directory and the session history as item models for the
// frames' views. They read through the lists' own accessors and never move
// a list's cursor from data().
#pragma once

#include <QAbstractListModel>
#include <QAbstractTableModel>
#include <QIcon>

class TLANObjectsList;
class TLANDObject;
class TLANSessionList;

// One row per site of the directory, its name.
class TSitesModel : public QAbstractListModel {
    Q_OBJECT
public:
    TSitesModel(TLANObjectsList& sites, QIcon siteIcon, QObject* parent = nullptr);
    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    // The directory changed as a whole.
    void Reload();
    TLANDObject* Site(int row) const;

private:
    TLANObjectsList& sites_;
    QIcon icon_;
};

// The fields of one site: "Attribute" and "Value", read-only.
class TSiteFieldsModel : public QAbstractTableModel {
    Q_OBJECT
public:
    using QAbstractTableModel::QAbstractTableModel;
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation o, int role) const override;
    // Takes a copy of the site's rows; null empties the model.
    void Show(TLANDObject* site);

private:
    QList<QPair<QString, QString>> rows_;
};

// The recorded sessions: "N", "DATE", "OBJECT", "REGION", "PHONE".
class TSessionsModel : public QAbstractTableModel {
    Q_OBJECT
public:
    explicit TSessionsModel(TLANSessionList& sessions, QObject* parent = nullptr);
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation o, int role) const override;
    void Reload();

private:
    TLANSessionList& sessions_;
};
