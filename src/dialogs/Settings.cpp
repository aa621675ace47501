// SPDX-License-Identifier: GPL-3.0-or-later
#include "Settings.h"

#include "AnsiText.h"
#include "DeviceTypes.h"
#include "Dialogs.h"
#include "EventPump.h"
#include "HeldValue.h"
#include "LANMonitor.h"
#include "ObjectsList.h"
#include "Requests.h"
#include "ValueLabel.h"

#include <QAction>
#include <QComboBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>
#include <utility>

namespace {
constexpr int kMinAddress = 3, kMaxAddress = 14;
constexpr int kMaxMode = 15;
constexpr int kTextLength = 16;
// How long a device takes to store a setting before the next one may come.
constexpr long kStorePauseMs = 1000;
constexpr long kClockPauseMs = 200;
constexpr long kClosePauseMs = 500;

// The dialog names the hub's code "Unknown": such a device keeps names and
// SMS numbers like the site's own devices, at their numbering.
constexpr int kTransmitter = DeviceType::kTransmitter, kHost = DeviceType::kHost,
              kUnknown = DeviceType::kHub;

// The entries of the type list, in the order offered.
constexpr int kOfferedTypes[] = {kUnknown, kTransmitter, kHost, 10, 11, 30, 31, 40, 41, 42, 43};

// The object name is the one tests and automation look for; the accessible
// name is what a screen reader says.
template <class W> W* Named(W* w, const char* name, const char* spoken) {
    w->setObjectName(QString::fromLatin1(name));
    w->setAccessibleName(QString::fromLatin1(spoken));
    return w;
}

QLineEdit* TextEdit(const char* name, const char* spoken) {
    auto* e = Named(new QLineEdit, name, spoken);
    e->setMaxLength(kTextLength);
    return e;
}

// A spin box over the allowed range that still shows a value the device
// holds outside it, so that opening the dialog never moves it, while the
// operator can only choose values inside it.
QSpinBox* SpinBox(const char* name, const char* spoken, int lo, int hi, int current) {
    auto* s = Named(new QSpinBox, name, spoken);
    ShowHeldValue(*s, lo, hi, current);
    return s;
}

// A device behind a hub is reached through the hub's channel, which its
// address carries in the high nibble; its bus address is the hub's to
// manage, and one set from here would lose the device behind it.
bool BehindHub(const TLANObject& device) {
    const TDefinitionRow def = device.Definition().Row();
    const int channel = (def.lanAddress >> 4) & 15;
    return (channel >= 1 && channel <= 4) || def.owner != 0 ||
           (device.Owner() && device.Owner()->Owner());
}

QString FromDevice(const std::string& s) {
    return FromAnsi(s);
}

std::string ToDevice(const QString& s) {
    return ToAnsi(s);
}

// A device may hold a longer text than the operator may type; it is shown
// whole, so that it is not cut and sent back shorter.
void ShowText(QLineEdit* edit, const std::string& text) {
    const QString shown = FromDevice(text);
    edit->setMaxLength(std::max<int>(kTextLength, int(shown.size())));
    edit->setText(shown);
}
} // namespace

QString SettingsTypeName(int code) {
    static const std::pair<int, const char*> kNames[] = {
        {1, "Server"},        {2, "Transmitter"},  {10, "RF Exciter"}, {11, "TV Modulator"},
        {12, "HOST"},         {20, "Synthesizer"}, {30, "Amplifier"},  {31, "TVAmplifier"},
        {32, "DC Amplifier"}, {40, "Driver"},      {41, "TV Driver"},  {42, "TV Adder"},
        {43, "Combiner"},     {50, "SysDev"},      {60, "Modem"},      {70, "GSMModem"},
        {80, "RDS"},          {90, "Unknown"},
    };
    for (const auto& [c, name] : kNames)
        if (c == code) return QString::fromLatin1(name);
    return QStringLiteral("Unknown");
}

TForm1Settings::TForm1Settings(QWidget* owner, const TLANObject& device, TSessionRequests& requests,
                               IDialogs& dialogs)
    : QDialog(owner), target_(device.Key()), requests_(requests), dialogs_(dialogs) {
    setObjectName(QStringLiteral("Form1Settings"));
    setAccessibleName(QStringLiteral("Device settings"));
    const TDefinitionRow def = device.Definition().Row();
    address_ = target_.address;
    devId_ = def.devId;
    mode_ = def.mode;
    BuildForm();
    Load(device);
}

void TForm1Settings::BuildForm() {
    addressBox_ = SpinBox("UpDown1", "LAN address", kMinAddress, kMaxAddress, address_);
    modeBox_ = SpinBox("UpDown2", "Mode", 0, kMaxMode, mode_);
    devName_ = TextEdit("EditDevName", "Device name");
    serialNumber_ = TextEdit("EditSerialNumber", "Serial number");
    auto* panel4 = Named(new QWidget, "Panel4", "Address and identity");
    auto* top = new QFormLayout(panel4);
    top->addRow(QStringLiteral("LAN Address"), addressBox_);
    top->addRow(QStringLiteral("Mode"), modeBox_);
    top->addRow(QStringLiteral("Dev. Name"), devName_);
    top->addRow(QStringLiteral("Serial Num."), serialNumber_);

    objectName_ = TextEdit("EditObjectName", "Object name");
    smsPhone_ = TextEdit("EditSMSPhone", "SMS phone number");
    messCentre_ = TextEdit("EditMessCentre", "Message centre number");
    auto* password =
        Named(new QPushButton(QStringLiteral("New Password")), "Button3", "New device password");
    connect(password, &QPushButton::clicked, this, &TForm1Settings::NewPassword);
    panel2_ = Named(new QWidget, "Panel2", "Names and SMS numbers");
    auto* names = new QFormLayout(panel2_);
    names->addRow(QStringLiteral("Object Name"), objectName_);
    names->addRow(QStringLiteral("SMS Phone"), smsPhone_);
    names->addRow(QStringLiteral("Message Centre"), messCentre_);
    names->addRow(QString(), password);

    const auto action = [this](const char* name, const char* hint, void (TForm1Settings::*slot)()) {
        auto* a = new QAction(QStringLiteral("GET"), this);
        a->setObjectName(QString::fromLatin1(name));
        a->setToolTip(QString::fromLatin1(hint));
        connect(a, &QAction::triggered, this, slot);
        return a;
    };
    const auto button = [](const char* name, const char* spoken, QAction* a, const char* text) {
        a->setText(QString::fromLatin1(text));
        auto* b = Named(new QToolButton, name, spoken);
        b->setDefaultAction(a);
        return b;
    };
    getTime_ =
        action("Action1ReceiptDateTime", "Rceipt DateTime", &TForm1Settings::ReceiptDateTime);
    setTime_ = action("Action1SendDateTime", "Send DateTime", &TForm1Settings::SendDateTime);
    auto* getCal =
        action("Action1GetCalibration", "Get Calibration", &TForm1Settings::GetCalibration);
    auto* setCal =
        action("Action1SetCalibration", "Set Calibration", &TForm1Settings::SetCalibration);
    dateTime_ = NameValueLabel(new QLabel, QStringLiteral("Device date and time"));
    dateTime_->setObjectName(QStringLiteral("LabelCDateTime"));
    calibration_ = SpinBox("UpDownCalibration", "Clock calibration", -31, 31, 0);
    panel5_ = Named(new QWidget, "Panel5", "Device clock");
    auto* clock = new QGridLayout(panel5_);
    clock->addWidget(new QLabel(QStringLiteral("Date Time")), 0, 0);
    clock->addWidget(dateTime_, 0, 1);
    clock->addWidget(button("ButtonGetTime", "Read the device time", getTime_, "GET"), 0, 2);
    QToolButton* setTime = button("ButtonSetTime", "Set the device time", setTime_, "SET");
    setTime->setAccessibleDescription(
        QStringLiteral("Sends this computer's date and time to the device"));
    clock->addWidget(setTime, 0, 3);
    clock->addWidget(new QLabel(QStringLiteral("Calibration")), 1, 0);
    clock->addWidget(calibration_, 1, 1);
    QToolButton* getCalibration =
        button("ButtonGetCalibration", "Read the clock calibration", getCal, "GET");
    QToolButton* setCalibration =
        button("ButtonSetCalibration", "Set the clock calibration", setCal, "SET");
    clock->addWidget(getCalibration, 1, 2);
    clock->addWidget(setCalibration, 1, 3);
    clock->setColumnStretch(1, 1);

    types_ = Named(new QComboBox, "ComboBox1", "Device type");
    auto* sendId = Named(new QPushButton(QStringLiteral("Send ID")), "Button4", "Send device type");
    auto* cancel = Named(new QPushButton(QStringLiteral("Cancel")), "Button2", "Cancel");
    auto* ok = Named(new QPushButton(QStringLiteral("Ok")), "Button1", "OK");
    ok->setDefault(true);
    connect(sendId, &QPushButton::clicked, this, &TForm1Settings::SendId);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    auto* panel1 = Named(new QWidget, "Panel1", "Device type and buttons");
    auto* bottom = new QHBoxLayout(panel1);
    bottom->addWidget(new QLabel(QStringLiteral("Dev. Type")));
    bottom->addWidget(types_, 1);
    bottom->addWidget(sendId);
    bottom->addWidget(cancel);
    bottom->addWidget(ok);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(panel4);
    layout->addWidget(panel2_);
    layout->addWidget(panel5_);
    layout->addStretch();
    layout->addWidget(panel1);
}

namespace {
std::string AttributeValue(const TLANObject& device, const std::string& name) {
    const TObjectAttributes& attributes = device.Attributes();
    for (int i = 0; i < attributes.ItemCount(); ++i) {
        TAttributeRow row = attributes.RowAt(i);
        if (row.name == name) return std::move(row.value);
    }
    return "0";
}
} // namespace

void TForm1Settings::Load(const TLANObject& device) {
    ShowText(devName_, AttributeValue(device, "Device Name"));
    ShowText(objectName_, AttributeValue(device, "Object Name"));
    ShowText(serialNumber_, AttributeValue(device, "Serial Number"));
    const bool clockDevice = devId_ == kTransmitter || devId_ == kHost;
    const bool names = clockDevice || devId_ == kUnknown;
    panel2_->setVisible(names);
    panel2_->setEnabled(names);
    panel5_->setVisible(clockDevice);
    panel5_->setEnabled(clockDevice);
    if (names) {
        ShowText(smsPhone_, AttributeValue(device, "SMSPhone"));
        ShowText(messCentre_, AttributeValue(device, "MessagesCentre"));
    }
    smsPhone_->setEnabled(names);
    messCentre_->setEnabled(names);
    objectName_->setEnabled(names);
    SetClockActionsEnabled(clockDevice);
    if (clockDevice) dateTime_->setText(QString::fromStdString(NowText()));
    // The address of a device with a clock is the site's own and stays put.
    const bool behindHub = BehindHub(device);
    addressBox_->setEnabled(!names && !behindHub);
    if (behindHub)
        addressBox_->setToolTip(QStringLiteral("Behind a hub: the address is set through the hub"));

    for (int code : kOfferedTypes)
        types_->addItem(SettingsTypeName(code), code);
    types_->setCurrentIndex(types_->findData(devId_));
    setWindowTitle(QStringLiteral("Settings. ") + FromDevice(device.Title()));
}

void TForm1Settings::SetClockActionsEnabled(bool on) {
    getTime_->setEnabled(on);
    setTime_->setEnabled(on);
}

bool TForm1Settings::Sent(bool sent) {
    if (!sent && !requests_.Target(target_))
        dialogs_.Tell(this, QString::fromLatin1(kDeviceGoneText), TMessageKind::Refusal);
    return sent;
}

void TForm1Settings::SendId() {
    if (types_->currentIndex() < 0) return;
    const int code = types_->currentData().toInt();
    if (code == devId_) return;
    if (Sent(requests_.SendSetDeviceType(target_, static_cast<std::uint8_t>(code))))
        Delay(kStorePauseMs);
}

void TForm1Settings::NewPassword() {
    if (const auto password = dialogs_.AskPassword(this))
        Sent(requests_.SendNewPassword(target_, ToDevice(*password)));
}

void TForm1Settings::SendDateTime() {
    SetClockActionsEnabled(false);
    Sent(requests_.SendSetDateTime(target_));
    SetClockActionsEnabled(true);
}

void TForm1Settings::ReceiptDateTime() {
    SetClockActionsEnabled(false);
    if (Sent(requests_.SendGetDateTime(target_))) Delay(kClockPauseMs);
    SetClockActionsEnabled(true);
}

void TForm1Settings::GetCalibration() {
    Sent(requests_.SendGetCalibration(target_));
}

void TForm1Settings::SetCalibration() {
    Sent(requests_.SendSetCalibration(target_, calibration_->value()));
}

void TForm1Settings::ShowDeviceClock(const TLANObject& device, const TDeviceClock& c) {
    if (device.Serial() != target_.serial) return;
    // As the device keeps it: a calendar would move a time in a
    // daylight-saving gap and blank a date it does not know.
    dateTime_->setText(QString::fromStdString(DateTimeText(c)));
}

void TForm1Settings::ShowCalibration(const TLANObject& device, int value) {
    if (device.Serial() != target_.serial) return;
    calibration_->setValue(value);
}

QString TForm1Settings::Refusal() const {
    // The spin boxes take no address or mode outside the device's range
    // but the one it already has; only the texts need a look.
    for (const QLineEdit* e : {devName_, serialNumber_, objectName_, smsPhone_, messCentre_})
        if (const QString missing = Unencodable(e->text()); !missing.isEmpty())
            return QStringLiteral("\"%1\" cannot be stored: the code page of the texts (%2) has "
                                  "no %3.")
                .arg(e->text(), QString::fromStdString(TextCodePage()), missing);
    return {};
}

bool TForm1Settings::SendTextIfChanged(const TLANObject& device, const QLineEdit* edit,
                                       const char* attribute, std::uint8_t index, int& sent) {
    const std::string text = ToDevice(edit->text());
    if (text == AttributeValue(device, attribute)) return true;
    if (!requests_.SendAttributeText(target_, index, text)) return false;
    ++sent;
    Delay(kStorePauseMs);
    return true;
}

bool TForm1Settings::SendChanges(int& changes) {
    // Each request runs events while it waits: the device is looked up
    // again before every one, and nothing more goes once it is gone.
    const auto text = [this, &changes](const QLineEdit* edit, const char* attribute,
                                       std::uint8_t index) {
        const TLANObject* device = requests_.Target(target_);
        return device && SendTextIfChanged(*device, edit, attribute, index, changes);
    };
    bool sent = true;
    if (devId_ == kUnknown) {
        sent = text(serialNumber_, "Serial Number", 2) && text(objectName_, "Object Name", 7) &&
               text(smsPhone_, "SMSPhone", 8) && text(messCentre_, "MessagesCentre", 9);
    } else if (devId_ == kTransmitter || devId_ == kHost) {
        sent = text(devName_, "Device Name", 0) && text(serialNumber_, "Serial Number", 1) &&
               text(objectName_, "Object Name", 2) && text(smsPhone_, "SMSPhone", 3);
    } else {
        if (modeBox_->value() != mode_) {
            sent = requests_.SendSetMode(target_, static_cast<std::uint8_t>(modeBox_->value()));
            if (sent) {
                ++changes;
                Delay(kStorePauseMs);
            }
        }
        sent = sent && text(devName_, "Device Name", 0) && text(serialNumber_, "Serial Number", 1);
    }
    // Last, since the device answers at its new address from then on.
    if (sent && addressBox_->value() != address_)
        sent = requests_.SendSetAddress(target_, static_cast<std::uint8_t>(addressBox_->value()));
    if (!sent) return false;
    Delay(kClosePauseMs);
    return true;
}

void TForm1Settings::done(int result) {
    if (result == QDialog::Accepted) {
        if (const QString refusal = Refusal(); !refusal.isEmpty()) {
            dialogs_.Tell(this, refusal, TMessageKind::Refusal);
            return;
        }
    }
    // No second click while the requests go out.
    setEnabled(false);
    int sent = 0;
    if (result == QDialog::Accepted && !SendChanges(sent)) {
        dialogs_.Tell(this, QString::fromLatin1(sent == 0 ? kDeviceGoneText : kDevicePartlyText),
                      TMessageKind::Refusal);
        // Nothing changed on the device: the window has nothing to read again.
        if (sent == 0) result = QDialog::Rejected;
    }
    Delay(kClosePauseMs);
    setEnabled(true);
    QDialog::done(result);
}
