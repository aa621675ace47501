// SPDX-License-Identifier: GPL-3.0-or-later
#include "ComboItems.h"

#include <QComboBox>

// An editable box keeps its edit text apart from the selection, so the text is set or cleared
// along with the index.
void SelectComboItem(QComboBox& box, int index) {
    if (index < 0 || index >= box.count()) {
        box.setCurrentIndex(-1);
        if (box.isEditable()) box.setEditText(QString());
        return;
    }
    box.setCurrentIndex(index);
    if (box.isEditable()) box.setEditText(box.itemText(index));
}
