// SPDX-License-Identifier: GPL-3.0-or-later
// Every message box and modal dialog of the program goes through here (the
// report preview alone is lent apart): the main window's, its frames', the
// session's, the connection window's and the device dialogs'. The program
// shows real ones; tests answer them without a modal loop they cannot
// close, and the unattended start check without a person.
#pragma once

#include "OperatorMessages.h"

#include <QString>
#include <optional>
#include <string>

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

// How a message box looks: a notice of the program, or the refusal of an
// entry or a request of the operator's.
enum class TMessageKind { Notice, Refusal };

// `parent` is the widget a box or dialog is shown over (and centred on).
class IDialogs : public IOperatorMessages {
public:
    // A message with the button OK; a null `parent` is the program's window.
    virtual void Tell(QWidget* parent, const QString& text, TMessageKind kind) = 0;
    // A question over the window with the buttons Yes and No; true for Yes.
    virtual bool Confirm(const QString& text) = 0;
    // A refusal that offers one way out, named `action`; true when the
    // operator takes it.
    virtual bool Offer(QWidget* parent, const QString& text, const QString& action) = 0;
    // A library file to read or to write, first shown in `folder`; none when
    // the operator cancels.
    virtual std::optional<QString> OpenFileName(QWidget* parent, const QString& folder) = 0;
    virtual std::optional<QString> SaveFileName(QWidget* parent, const QString& folder) = 0;
    // Shows `dialog` modally; its result (QDialog::Accepted or Rejected).
    virtual int Exec(QDialog& dialog) = 0;

    // Built on the calls above, so whatever answers those answers these.
    // A notice over the window: the messages of the ports and the session.
    void ShowMessage(const std::string& text) final;
    // The "Access control" dialog through Exec: the typed password on OK,
    // none on Cancel.
    std::optional<QString> AskPassword(QWidget* parent);
};

// The real message boxes, file dialogs and modal loops.
class TMessageBoxes final : public IDialogs {
public:
    // `window` (borrowed, may be null) is the program's window.
    explicit TMessageBoxes(QWidget* window = nullptr) : window_(window) {}
    void SetWindow(QWidget* window) { window_ = window; }

    void Tell(QWidget* parent, const QString& text, TMessageKind kind) override;
    bool Confirm(const QString& text) override;
    bool Offer(QWidget* parent, const QString& text, const QString& action) override;
    std::optional<QString> OpenFileName(QWidget* parent, const QString& folder) override;
    std::optional<QString> SaveFileName(QWidget* parent, const QString& folder) override;
    int Exec(QDialog& dialog) override;

private:
    QWidget* window_;
};
