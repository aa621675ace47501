// SPDX-License-Identifier: GPL-3.0-or-later
// The dialog in which the operator marks the serial ports the program may
// use. Toggling a box marks the list changed; only OK takes the marks.
#pragma once

#include <QDialog>
#include <functional>

class QListWidget;
class TEnCOMList;

class TFormSetEnabledCOM : public QDialog {
    Q_OBJECT
public:
    // `describe` says where a port name leads (shown as the entry's tool
    // tip), so that the operator marks devices, not bare names.
    using TDescribe = std::function<QString(const QString& portName)>;
    TFormSetEnabledCOM(TEnCOMList& list, QWidget* parent = nullptr, const TDescribe& describe = {});
    // After the dialog closed with OK: the check marks become the list's
    // marks (an empty list first gets COM1 .. COM15).
    void TakeMarks();
    QListWidget* CheckListBox1() const { return checkList_; }

private:
    TEnCOMList& list_;
    QListWidget* checkList_;
};
