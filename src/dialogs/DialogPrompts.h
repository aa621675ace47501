// SPDX-License-Identifier: GPL-3.0-or-later
// What the dialogs ask of the operator beyond their own controls: a refused
// entry to explain, a new password to type. The program shows message boxes
// and the access dialog; tests answer them, so none waits on a modal loop.
#pragma once

#include <QString>
#include <optional>

class QDialog;
class QWidget;

// What a device dialog tells the operator when the device it was opened for
// has left the session (the session ended, the site was read again).
inline const char* const kDeviceGoneText =
    "The device is no longer in the session: nothing was sent to it.";
// The same, when some of the changes had already gone.
inline const char* const kDevicePartlyText =
    "The device left the session before every change was sent: check its settings "
    "when it is back.";

class IDialogPrompts {
public:
    virtual ~IDialogPrompts() = default;
    virtual void Refuse(QWidget* parent, const QString& text) = 0;
    // A refusal that offers one way out, named `action`; true when the
    // operator takes it.
    virtual bool Offer(QWidget* parent, const QString& text, const QString& action) = 0;
    // The typed password on OK, none on Cancel.
    virtual std::optional<QString> AskPassword(QWidget* parent) = 0;
    // A library file to read or to write, first shown in `folder`; none when
    // the operator cancels.
    virtual std::optional<QString> OpenFileName(QWidget* parent, const QString& folder) = 0;
    virtual std::optional<QString> SaveFileName(QWidget* parent, const QString& folder) = 0;
    // Shows a dialog modally and answers its result.
    virtual int RunModal(QDialog& dialog) = 0;
};

class TMessageBoxPrompts : public IDialogPrompts {
public:
    void Refuse(QWidget* parent, const QString& text) override;
    bool Offer(QWidget* parent, const QString& text, const QString& action) override;
    std::optional<QString> AskPassword(QWidget* parent) override;
    std::optional<QString> OpenFileName(QWidget* parent, const QString& folder) override;
    std::optional<QString> SaveFileName(QWidget* parent, const QString& folder) override;
    int RunModal(QDialog& dialog) override;
};
