// SPDX-License-Identifier: GPL-3.0-or-later
#include "DigitParameterSettings.h"

#include "AnsiText.h"
#include "Dialogs.h"
#include "FixedPlaceEntry.h"
#include "HeldValue.h"
#include "Parameters.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QVBoxLayout>
#include <algorithm>
#include <cstring>

namespace {
// Scale and limits travel as 16-bit words.
constexpr std::uint32_t kMaxRaw = 0xFFFF;
// What the operator may choose; a device may hold other values.
constexpr int kMinThreshold = 5, kMaxThreshold = 50, kThresholdStep = 5;
// Top of the error indication range. The indication is the low nibble of the MODE byte, beside the
// four flag bits that LoadFromParameter reads and done packs again.
constexpr int kMaxIndication = 3;

// This is both the check button's caption and the action named in the Offer made by done, so the
// refusal points at a button the operator can already see.
const QString kCheckMinMax = QStringLiteral("Check Min. Max.");

// These three arrays are indexed by Field (Scale, Min, Max) and must keep that order. Each refusal
// text also opens with the label from here.
const char* const kFieldLabels[] = {"Scale", "min. Value", "max. Value"};
const char* const kFieldNames[] = {"MaskEditScale", "MaskEditMin", "MaskEditMax"};
const char* const kFieldsSpoken[] = {"Scale", "Minimum value", "Maximum value"};

// The object name is the one tests and automation look for; the accessible
// name is what a screen reader says.
template <class W> W* Named(W* w, const char* name, const char* spoken) {
    w->setObjectName(QString::fromLatin1(name));
    w->setAccessibleName(QString::fromLatin1(spoken));
    return w;
}

QSpinBox* SpinBox(const char* name, const char* spoken, int lo, int hi, int step = 1) {
    auto* s = Named(new QSpinBox, name, spoken);
    s->setRange(lo, hi);
    s->setSingleStep(step);
    return s;
}

// The caption without its prefix, for use in the refusal text: format hex 32 gives "FORMAT: X.XX"
// and so "X.XX".
QString PlacesText(int format) {
    return QString::fromStdString(fixedplace::Caption(format)).mid(int(std::strlen("FORMAT: ")));
}
} // namespace

// item_ is fixed here so that done can make this item current again before it stores anything.
TFormDigitParameterSettings::TFormDigitParameterSettings(QWidget* owner, TParameters& params,
                                                         IDialogs& dialogs)
    : QDialog(owner), params_(params), item_(params.GetCurrent()), dialogs_(dialogs) {
    setObjectName(QStringLiteral("FormDigitParameterSettings"));
    setAccessibleName(QStringLiteral("Parameter settings"));
    // The form must exist before LoadFromParameter fills it. The format spin boxes are already
    // connected by then, so loading has to block their signals.
    BuildForm();
    LoadFromParameter();
}

void TFormDigitParameterSettings::BuildForm() {
    formatBox_ = Named(new QGroupBox, "GroupBox1", "Value format");
    decDigits_ = SpinBox("UpDownDecDigits", "Decimal digits", 1, 6);
    decPoint_ = SpinBox("UpDownDecPoint", "Decimal point position", 0, 5);
    auto* formatGrid = new QGridLayout(formatBox_);
    formatGrid->addWidget(new QLabel(QStringLiteral("Decimal Digits")), 0, 0);
    formatGrid->addWidget(decDigits_, 0, 1);
    formatGrid->addWidget(new QLabel(QStringLiteral("Decimal Point Position")), 1, 0);
    formatGrid->addWidget(decPoint_, 1, 1);
    // All three fields are built in one loop so they share name and alignment. The Scale field
    // goes into the format box, and Min and Max go beside their check boxes in the mode box.
    for (int i = 0; i < 3; ++i) {
        fields_[i] = Named(new QLineEdit, kFieldNames[i], kFieldsSpoken[i]);
        fields_[i]->setAlignment(Qt::AlignRight);
    }
    formatGrid->addWidget(new QLabel(QString::fromLatin1(kFieldLabels[Scale])), 2, 0);
    formatGrid->addWidget(fields_[Scale], 2, 1);

    auto* modeBox = Named(new QGroupBox(QStringLiteral("Mode of Monitoring")), "GroupBox2",
                          "Mode of monitoring");
    threshold_ = SpinBox("UpDownThreshold", "Threshold in percent", kMinThreshold, kMaxThreshold,
                         kThresholdStep);
    indication_ = SpinBox("UpDownInd", "Error indication number", 0, kMaxIndication);
    maxCheck_ = Named(new QCheckBox(QStringLiteral("Enabled")), "CheckBoxMax", "Maximum monitored");
    minCheck_ = Named(new QCheckBox(QStringLiteral("Enabled")), "CheckBoxMin", "Minimum monitored");
    thresholdCheck_ =
        Named(new QCheckBox(QStringLiteral("Enabled")), "CheckBoxThreshold", "Threshold monitored");
    alarm_ =
        Named(new QCheckBox(QStringLiteral("Alarm Enabled")), "CheckBoxAlarm", "Alarm enabled");
    auto* modeGrid = new QGridLayout(modeBox);
    modeGrid->addWidget(new QLabel(QString::fromLatin1(kFieldLabels[Max])), 0, 0);
    modeGrid->addWidget(fields_[Max], 0, 1);
    modeGrid->addWidget(maxCheck_, 0, 2);
    modeGrid->addWidget(new QLabel(QString::fromLatin1(kFieldLabels[Min])), 1, 0);
    modeGrid->addWidget(fields_[Min], 1, 1);
    modeGrid->addWidget(minCheck_, 1, 2);
    modeGrid->addWidget(new QLabel(QStringLiteral("Threshold %")), 2, 0);
    modeGrid->addWidget(threshold_, 2, 1);
    modeGrid->addWidget(thresholdCheck_, 2, 2);
    modeGrid->addWidget(new QLabel(QStringLiteral("Err. Ind N")), 3, 0);
    modeGrid->addWidget(indication_, 3, 1);
    modeGrid->addWidget(alarm_, 3, 2);

    auto* ok = Named(new QPushButton(QStringLiteral("Ok")), "Button1", "OK");
    auto* check = Named(new QPushButton(kCheckMinMax), "Button3", "Check the minimum and maximum");
    check->setAccessibleDescription(
        QStringLiteral("Brings the maximum within the scale and the minimum under the maximum"));
    auto* cancel = Named(new QPushButton(QStringLiteral("Cancel")), "Button2", "Cancel");
    ok->setDefault(true);
    // accept ends in the overridden done, which can refuse the values and keep the dialog open.
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(check, &QPushButton::clicked, this, &TFormDigitParameterSettings::CheckMinMax);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(ok);
    buttons->addWidget(check);
    buttons->addStretch();
    buttons->addWidget(cancel);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(formatBox_);
    layout->addWidget(modeBox);
    layout->addLayout(buttons);

    // Any change of digits or point reformats the fields at once through FormatChanged.
    connect(decDigits_, &QSpinBox::valueChanged, this, &TFormDigitParameterSettings::FormatChanged);
    connect(decPoint_, &QSpinBox::valueChanged, this, &TFormDigitParameterSettings::FormatChanged);
}

// The value controls are switched off while the code rewrites them. The alarm check box and the
// buttons are not in this list and keep their state.
void TFormDigitParameterSettings::SetValueControlsEnabled(bool on) {
    for (QWidget* w : {static_cast<QWidget*>(decDigits_), static_cast<QWidget*>(decPoint_),
                       static_cast<QWidget*>(indication_), static_cast<QWidget*>(threshold_),
                       static_cast<QWidget*>(fields_[Scale]), static_cast<QWidget*>(fields_[Min]),
                       static_cast<QWidget*>(fields_[Max]), static_cast<QWidget*>(minCheck_),
                       static_cast<QWidget*>(maxCheck_), static_cast<QWidget*>(thresholdCheck_)})
        w->setEnabled(on);
}

void TFormDigitParameterSettings::LoadFromParameter() {
    setWindowTitle(FromAnsi(params_.GetName()));
    SetValueControlsEnabled(false);
    // The parameter's own format stays the working one until the operator
    // touches a format control, even where the controls cannot show it.
    format_ = params_.GetFormat() & 0xFF;
    {
        // Without the blockers, setting the spin boxes would call FormatChanged, which would
        // reread the fields and replace format_ with what the clamped spin boxes show. The high
        // nibble is the digits and the low nibble the point: hex 32 shows 3 and 2.
        const QSignalBlocker digits(decDigits_), point(decPoint_);
        decDigits_->setValue((format_ >> 4) & 15);
        decPoint_->setValue(format_ & 15);
    }
    ShowHeldValue(*threshold_, kMinThreshold, kMaxThreshold, params_.GetThreshold());
    // These become raws_, the values that untyped fields read back as.
    ShowRaws({static_cast<std::uint32_t>(params_.GetScale()),
              static_cast<std::uint32_t>(params_.GetMin()),
              static_cast<std::uint32_t>(params_.GetMax())});
    // MODE holds 0x80 alarm, 0x40 maximum, 0x20 minimum, 0x10 threshold, and the indication in the
    // low nibble. For example, hex A2 checks alarm and minimum and shows indication 2.
    const int mode = params_.GetMode();
    ShowHeldValue(*indication_, 0, kMaxIndication, mode & 15);
    alarm_->setChecked(mode & 0x80);
    maxCheck_->setChecked(mode & 0x40);
    minCheck_->setChecked(mode & 0x20);
    thresholdCheck_->setChecked(mode & 0x10);
    SetValueControlsEnabled(true);
}

void TFormDigitParameterSettings::ShowRaws(const std::array<std::uint32_t, 3>& raws) {
    // raws_ is what ReadFields falls back on for every field the operator has not typed in since
    // this call.
    raws_ = raws;
    const QString mask = QString::fromStdString(fixedplace::InputMask(format_));
    formatBox_->setTitle(QString::fromStdString(fixedplace::Caption(format_)));
    for (int i = 0; i < 3; ++i) {
        QLineEdit* field = fields_[i];
        // The field is cleared first so the insertions below start from empty places.
        field->clear();
        const std::string text = FormatValue(format_, raws[i]);
        if (const auto placed = fixedplace::Placed(format_, text)) {
            field->setInputMask(mask);
            // Place by place: a masked field fills text from its first
            // place and would move a right-aligned number to the left.
            for (int at = 0; at < static_cast<int>(placed->size()); ++at) {
                const char c = (*placed)[static_cast<std::size_t>(at)];
                // The mask already shows the blanks and its literal point, so only digits are
                // inserted, each at its own place. Format hex 42 and "5.25" give "_5.25", so '5'
                // goes at 1, '2' at 3 and '5' at 4.
                if (c == fixedplace::kBlank || c == '.') continue;
                field->setCursorPosition(at);
                field->insert(QString(QChar::fromLatin1(c)));
            }
        } else {
            // A number the places cannot hold is shown whole rather than cut.
            field->setInputMask(QString());
            field->setText(QString::fromStdString(text));
        }
        // Marks the shown value as untyped, so ReadFields keeps its raw number instead of parsing
        // the display.
        field->setModified(false);
    }
}

// Fields are checked in the order Scale, Min, Max, and the first refused field ends the read.
// `refusal` must not be null, because it is written without a check.
std::optional<std::array<std::uint32_t, 3>>
TFormDigitParameterSettings::ReadFields(QString* refusal) const {
    std::array<std::uint32_t, 3> raws = raws_;
    for (int i = 0; i < 3; ++i) {
        if (!fields_[i]->isModified()) continue;
        const std::string text = fields_[i]->displayText().toStdString();
        const auto normalised = fixedplace::Normalised(text);
        // -1 marks a text that did not parse, so a single range test below covers a missing,
        // throwing or out-of-range value.
        std::int64_t raw = -1;
        if (normalised) {
            try {
                raw = ParseValue(format_, *normalised);
            } catch (const std::exception&) {
                raw = -1;
            }
        }
        // Only 0 to 0xFFFF fits the 16-bit word, and the refusal shows that range formatted in the
        // current places.
        if (!normalised || raw < 0 || raw > std::int64_t{kMaxRaw}) {
            *refusal = QStringLiteral("%1: \"%2\" cannot be stored. Enter a number from %3 to %4 "
                                      "in the places %5.")
                           .arg(QString::fromLatin1(kFieldLabels[i]), QString::fromStdString(text),
                                QString::fromStdString(FormatValue(format_, 0)),
                                QString::fromStdString(FormatValue(format_, kMaxRaw)),
                                PlacesText(format_));
            return std::nullopt;
        }
        raws[i] = static_cast<std::uint32_t>(raw);
    }
    return raws;
}

// When nothing is typed, limits loaded above the scale still pass, so OK with untouched fields
// stores them as they came. Once a field is typed, Min is tested before Max: with scale 100, min
// 150 and max 200, the text names min.
QString TFormDigitParameterSettings::LimitsRefusal(const std::array<std::uint32_t, 3>& raws) const {
    const bool typed = std::any_of(fields_.begin(), fields_.end(),
                                   [](const QLineEdit* f) { return f->isModified(); });
    for (Field limit : {Min, Max}) {
        if (typed && raws[limit] > raws[Scale])
            return QStringLiteral("%1 %2 is above the Scale %3 and could never be reached. Enter "
                                  "at most %3, or let \"Check Min. Max.\" bring the limits "
                                  "under the scale and look at them before Ok.")
                .arg(QString::fromLatin1(kFieldLabels[limit]),
                     QString::fromStdString(FormatValue(format_, raws[limit])),
                     QString::fromStdString(FormatValue(format_, raws[Scale])));
    }
    return {};
}

void TFormDigitParameterSettings::FormatChanged() {
    QString refusal;
    // The fields are read in the old format_ before it changes, so typed text is taken in the
    // places it was typed in.
    const auto raws = ReadFields(&refusal);
    SetValueControlsEnabled(false);
    if (!raws) {
        // Back to the format the fields were read in, so that nothing typed
        // is reread in the wrong places.
        const QSignalBlocker digits(decDigits_), point(decPoint_);
        decDigits_->setValue((format_ >> 4) & 15);
        decPoint_->setValue(format_ & 15);
        SetValueControlsEnabled(true);
        dialogs_.Tell(this, refusal, TMessageKind::Refusal);
        return;
    }
    const int n = decDigits_->value();
    {
        // The point always stands below the number of digits.
        const QSignalBlocker point(decPoint_);
        // setMaximum may lower the point itself, and the blocker keeps that change from calling
        // FormatChanged again. With 3 digits, the point can be at most 2.
        decPoint_->setMaximum(std::min(5, n - 1));
    }
    // For example, 4 digits and point 2 give 4 × 16 + 2 = 66, which is hex 42.
    format_ = n * 16 + decPoint_->value();
    // The same raw numbers are shown in the new places. ShowRaws also marks them untyped, so they
    // become the new raws_.
    ShowRaws(*raws);
    SetValueControlsEnabled(true);
}

void TFormDigitParameterSettings::CheckMinMax() {
    QString refusal;
    auto raws = ReadFields(&refusal);
    if (!raws) {
        dialogs_.Tell(this, refusal, TMessageKind::Refusal);
        return;
    }
    // These are references into the optional, so the clamps below change *raws. Scale 100, min
    // 150, max 200 becomes max 100 and then, since 100 is under 150, min 0; with min 20 instead,
    // min stays 20.
    auto& [scale, lo, hi] = *raws;
    if (hi > scale) hi = scale;
    if (hi < lo) lo = 0;
    // The values are shown as untyped, so LimitsRefusal passes them at the next OK unless the
    // operator types again.
    ShowRaws(*raws);
}

// Only Accepted is checked, so Cancel and closing the window store nothing. Each return without
// QDialog::done keeps the dialog open.
void TFormDigitParameterSettings::done(int result) {
    if (result == QDialog::Accepted) {
        QString refusal;
        const auto raws = ReadFields(&refusal);
        if (!raws) {
            dialogs_.Tell(this, refusal, TMessageKind::Refusal);
            return;
        }
        // Limits above the scale are never stored as typed: the dialog
        // stays open, with the checked limits shown when the operator
        // takes the offer.
        if (const QString limits = LimitsRefusal(*raws); !limits.isEmpty()) {
            // When the operator takes the offer, the same CheckMinMax runs as for the button, and
            // the return then skips QDialog::done.
            if (dialogs_.Offer(this, limits, kCheckMinMax)) CheckMinMax();
            return;
        }
        SetValueControlsEnabled(false);
        // The setters act on the current item, which may have moved since the dialog opened, so
        // item_ is made current first.
        params_.SetCurrent(item_);
        params_.SetFormat(format_);
        params_.SetThreshold(threshold_->value());
        params_.SetScale((*raws)[Scale]);
        params_.SetMin((*raws)[Min]);
        params_.SetMax((*raws)[Max]);
        // Packed in the same layout that LoadFromParameter read: alarm and minimum with indication
        // 2 give 0x80 | 0x20 | 2 = hex A2.
        params_.SetMode((alarm_->isChecked() ? 0x80 : 0) | (maxCheck_->isChecked() ? 0x40 : 0) |
                        (minCheck_->isChecked() ? 0x20 : 0) |
                        (thresholdCheck_->isChecked() ? 0x10 : 0) | indication_->value());
    }
    QDialog::done(result);
}
