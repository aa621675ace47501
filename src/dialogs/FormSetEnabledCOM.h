// SPDX-License-Identifier: GPL-3.0-or-later
// The dialog in which the operator marks the serial ports the program may
// use. Beside each COM name it shows the device the name leads to; a COM
// name without a device of its own may be given one of the machine's serial
// devices, by its stable name. Toggling a box marks the list changed; only
// OK takes the marks and the devices chosen.
#pragma once

#include "SerialDeviceList.h"

#include <QDialog>
#include <map>
#include <string>
#include <vector>

class QComboBox;
class QLabel;
class QTreeWidget;
class QTreeWidgetItem;
class TEnCOMList;

class TFormSetEnabledCOM : public QDialog {
    Q_OBJECT
public:
    // `ports`: the machine's devices and the INI file's entries, as
    // ListPorts gives them; empty, the names are shown alone.
    TFormSetEnabledCOM(TEnCOMList& list, std::vector<TPortListing> ports = {},
                       QWidget* parent = nullptr);
    // After the dialog closed with OK: the check marks become the list's
    // marks (an empty list first gets COM1 .. COM15).
    void TakeMarks();
    // After OK: the device chosen for each COM name that had none, by the
    // name; the caller writes them to the INI file.
    const std::map<std::string, std::string>& ChosenDevices() const { return chosen_; }

    QTreeWidget* CheckListBox1() const { return checkList_; }
    QComboBox* ComboDevice() const { return device_; }

private:
    // A COM name with an entry of its own in the INI file.
    bool Mapped(const QString& name) const;
    // A COM name without an entry leads to /dev/ttyS<n-1>.
    bool LeadsToByDefault(const std::string& path) const;
    QString Describe(const QString& name) const;
    void CurrentChanged();
    void DeviceChosen(int index);

    TEnCOMList& list_;
    std::vector<TPortListing> ports_;
    std::map<std::string, std::string> chosen_;
    QTreeWidget* checkList_;
    QLabel* deviceLabel_;
    QComboBox* device_;
};
