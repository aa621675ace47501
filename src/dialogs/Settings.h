// SPDX-License-Identifier: GPL-3.0-or-later
// The modal dialog in which the operator reads and changes the settings of
// one device of the connected site: address, mode, names, SMS numbers, type
// code, password, clock and calibration. Every change leaves as a request
// to the device the dialog was opened for, at the address it had then; when
// that device has left the session, nothing is sent and the operator is
// told.
//
// The address, mode and calibration are spin boxes named after their
// up-down controls (UpDown1, UpDown2, UpDownCalibration).
#pragma once

#include "DeviceKey.h"
#include "Protocol.h"

#include <QDialog>
#include <cstdint>
#include <string>

class IDialogs;
class TLANObject;
class TSessionRequests;
class QAction;
class QComboBox;
class QLabel;
class QLineEdit;
class QSpinBox;
class QWidget;

// The dialog's own names of device type codes ("Unknown" for codes it does
// not name); they differ from the device tree's.
QString SettingsTypeName(int code);

class TForm1Settings : public QDialog {
    Q_OBJECT
public:
    // The dialog shows `device` as it is now and keeps only its key;
    // `requests` and `dialogs` outlive the dialog.
    TForm1Settings(QWidget* owner, const TLANObject& device, TSessionRequests& requests,
                   IDialogs& dialogs);

    // The replies the session routes here while the dialog is shown; those
    // of another device are not this dialog's.
    void ShowDeviceClock(const TLANObject& device, const TDeviceClock& clock);
    void ShowCalibration(const TLANObject& device, int value);

    // Closing with "Ok" sends what the operator changed, or nothing and the
    // dialog stays open when an entry cannot be sent. Any close pauses for
    // the device before the connection window goes on.
    void done(int result) override;

    std::uint8_t Address() const { return address_; }
    TDeviceKey Target() const { return target_; }

private:
    void BuildForm();
    void Load(const TLANObject& device);
    // False, and the operator told, when a request found its device gone.
    bool Sent(bool sent);
    void SendId();
    void NewPassword();
    void SendDateTime();
    void ReceiptDateTime();
    void GetCalibration();
    void SetCalibration();
    void SetClockActionsEnabled(bool on);
    // A refusal text, empty when every changed entry can be sent.
    QString Refusal() const;
    // False when the device went before every change was sent; `sent`
    // counts the changes that went.
    bool SendChanges(int& sent);
    // Attribute `index` gets the edit's text when it differs from the
    // device's attribute of that name, then the device's pause.
    bool SendTextIfChanged(const TLANObject& device, const QLineEdit* edit, const char* attribute,
                           std::uint8_t index, int& sent);

    TDeviceKey target_;
    TSessionRequests& requests_;
    IDialogs& dialogs_;
    std::uint8_t address_ = 0;
    int devId_ = 0;
    int mode_ = 0;

    QSpinBox* addressBox_ = nullptr;
    QSpinBox* modeBox_ = nullptr;
    QLineEdit* devName_ = nullptr;
    QLineEdit* serialNumber_ = nullptr;
    QLineEdit* objectName_ = nullptr;
    QLineEdit* smsPhone_ = nullptr;
    QLineEdit* messCentre_ = nullptr;
    QWidget* panel2_ = nullptr;
    QWidget* panel5_ = nullptr;
    QLabel* dateTime_ = nullptr;
    QSpinBox* calibration_ = nullptr;
    QComboBox* types_ = nullptr;
    QAction* getTime_ = nullptr;
    QAction* setTime_ = nullptr;
};
