// SPDX-License-Identifier: GPL-3.0-or-later
// The modal dialog that sets how the current parameter of a parameter table
// is shown and watched: its FORMAT and MODE bytes, its scale, limits and
// threshold.
#pragma once

#include <QDialog>
#include <array>
#include <cstdint>
#include <optional>

class IDialogs;
class TParameters;
class QCheckBox;
class QGroupBox;
class QLineEdit;
class QSpinBox;

class TFormDigitParameterSettings : public QDialog {
    Q_OBJECT
public:
    // Works on the item of `params` that is current when it opens, wherever
    // a values reply moves the cursor meanwhile; both outlive the dialog.
    TFormDigitParameterSettings(QWidget* owner, TParameters& params, IDialogs& dialogs);

    // Closing with OK stores everything into the parameter, or nothing when
    // a number field is refused (the dialog then stays open).
    void done(int result) override;

    int Format() const { return format_; }

private:
    enum Field { Scale, Min, Max };

    void BuildForm();
    void LoadFromParameter();
    void SetValueControlsEnabled(bool on);
    // Shows the raw numbers in the fields for the working format.
    void ShowRaws(const std::array<std::uint32_t, 3>& raws);
    // The raw numbers the fields stand for, or nothing and a refusal text. A
    // field the operator has not typed in keeps the raw number it was given,
    // so that a value the places cannot show exactly survives untouched.
    std::optional<std::array<std::uint32_t, 3>> ReadFields(QString* refusal) const;
    // Limits above the scale are refused once the operator typed a number;
    // empty when the limits can be stored.
    QString LimitsRefusal(const std::array<std::uint32_t, 3>& raws) const;
    void FormatChanged();
    void CheckMinMax();

    TParameters& params_;
    const int item_;
    IDialogs& dialogs_;
    int format_ = 0;
    std::array<std::uint32_t, 3> raws_{};

    QGroupBox* formatBox_ = nullptr;
    QSpinBox* decDigits_ = nullptr;
    QSpinBox* decPoint_ = nullptr;
    std::array<QLineEdit*, 3> fields_{};
    QSpinBox* threshold_ = nullptr;
    QSpinBox* indication_ = nullptr;
    QCheckBox* alarm_ = nullptr;
    QCheckBox* minCheck_ = nullptr;
    QCheckBox* maxCheck_ = nullptr;
    QCheckBox* thresholdCheck_ = nullptr;
};
