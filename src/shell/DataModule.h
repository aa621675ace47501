// SPDX-License-Identifier: GPL-3.0-or-later
// The pictures every window shares: the action images, the device images of
// the tree views and the state images of the parameter rows, each by the
// index the windows use. Drawn by the project (SVG, crisp at any scale);
// where the desktop's icon theme has a picture of the same meaning, the
// theme's is preferred.
#pragma once

#include <QIcon>
#include <map>
#include <vector>

class TImageList {
public:
    struct TEntry {
        const char* theme;   // freedesktop icon name, or null
        const char* picture; // our own, under :/icons/
    };
    explicit TImageList(std::map<int, TEntry> entries) : entries_(std::move(entries)) {}
    // A null icon for an index without a picture.
    QIcon Icon(int index) const;
    bool Has(int index) const { return entries_.count(index) != 0; }
    std::vector<int> Indexes() const;
    // Our own picture, without the theme's.
    QIcon OwnIcon(int index) const;

private:
    std::map<int, TEntry> entries_;
};

class TDataModule1 {
public:
    TDataModule1();
    const TImageList ImageList1;
    const TImageList ImageListDev;
    const TImageList ImageListDirButtons;
    // The program's own picture: window icon and tool-bar logo.
    static QIcon Logo();
};

// Image indexes of ImageListDev the windows name.
inline constexpr int kImageSite = 6;
