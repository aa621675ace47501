// SPDX-License-Identifier: GPL-3.0-or-later
#include "ListViews.h"

#include <QHeaderView>
#include <QTreeView>

// A new tree view set up as a flat read-only list: whole rows selected, no editing, no root
// decoration, header sections not clickable.
QTreeView* NewListView() {
    auto* v = new QTreeView;
    v->setRootIsDecorated(false);
    v->setAlternatingRowColors(true);
    v->setSelectionBehavior(QAbstractItemView::SelectRows);
    v->setEditTriggers(QAbstractItemView::NoEditTriggers);
    v->header()->setSectionsClickable(false);
    return v;
}
