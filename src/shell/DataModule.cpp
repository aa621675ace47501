// SPDX-License-Identifier: GPL-3.0-or-later
#include "DataModule.h"

namespace {
// Builds the resource path ":/icons/<name>.svg" for the project's own picture.
QIcon Picture(const char* name) {
    return QIcon(QStringLiteral(":/icons/%1.svg").arg(QLatin1String(name)));
}
} // namespace

// std::map iterates in key order, so the indexes come back ascending.
std::vector<int> TImageList::Indexes() const {
    std::vector<int> indexes;
    for (const auto& e : entries_)
        indexes.push_back(e.first);
    return indexes;
}

// Ignores any theme name; a missing index gives a null icon.
QIcon TImageList::OwnIcon(int index) const {
    const auto it = entries_.find(index);
    return it == entries_.end() ? QIcon() : Picture(it->second.picture);
}

// A missing index gives a null icon. An entry without a theme name returns its own picture
// directly. Otherwise the theme's icon is used, with the own picture as fallback when the theme
// lacks that name.
QIcon TImageList::Icon(int index) const {
    const auto it = entries_.find(index);
    if (it == entries_.end()) return {};
    const QIcon own = Picture(it->second.picture);
    if (!it->second.theme) return own;
    return QIcon::fromTheme(QLatin1String(it->second.theme), own);
}

// Static, so it is available without an instance.
QIcon TDataModule1::Logo() {
    return Picture("tvsupervisor");
}

// The keys are the windows' own indexes and need not be contiguous; an absent key yields a null
// icon. Several keys may share the same pictures.
TDataModule1::TDataModule1()
    : ImageList1({
          {0, {"go-previous", "back"}},
          {3, {nullptr, "document"}},
          {4, {nullptr, "sites-list"}},
          {5, {nullptr, "document-open"}},
          {10, {"edit-clear", "clear"}},
          {15, {"preferences-system", "settings"}},
          {19, {"document-print", "print"}},
          {29, {"network-connect", "connect"}},
          {30, {"network-disconnect", "disconnect"}},
          {33, {nullptr, "request"}},
          {34, {nullptr, "read"}},
          {36, {"network-connect", "connect"}},
          {40, {nullptr, "view"}},
          {42, {"view-refresh", "refresh"}},
          {43, {nullptr, "select-none"}},
          {46, {"edit-select-all", "select-all"}},
          {47, {nullptr, "device-settings"}},
          {53, {"edit-delete", "delete"}},
          {60, {"help-about", "about"}},
          {63, {nullptr, "ports"}},
          {65, {"media-playlist-repeat", "cycle"}},
          {66, {nullptr, "hub1"}},
          {67, {nullptr, "hub2"}},
          {68, {nullptr, "hub3"}},
          {69, {nullptr, "hub4"}},
          {70, {"dialog-password", "password"}},
          {71, {"document-open-recent", "sessions"}},
          {72, {"process-stop", "stop"}},
      }),
      ImageListDev({
          {0, {nullptr, "dev-exciter"}},
          {1, {nullptr, "dev-amplifier"}},
          {2, {nullptr, "dev-driver"}},
          {3, {nullptr, "dev-server"}},
          {4, {nullptr, "dev-pll"}},
          {5, {nullptr, "dev-modem"}},
          {kImageSite, {nullptr, "site"}},
          {7, {nullptr, "dev-rds"}},
          {8, {nullptr, "dev-hub"}},
          {9, {nullptr, "dev-new-open"}},
          {10, {nullptr, "dev-new"}},
          {11, {nullptr, "dev-gsm"}},
      }),
      ImageListDirButtons({
          {0, {nullptr, "state-ok"}},
          {1, {nullptr, "state-high"}},
          {2, {nullptr, "state-low"}},
          {3, {nullptr, "state-off"}},
      }) {}
