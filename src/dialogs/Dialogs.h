// SPDX-License-Identifier: GPL-3.0-or-later
// Every modal dialog and message box of the window goes through here, so
// that a test can answer them without a modal loop it cannot close.
#pragma once

#include "OperatorMessages.h"

#include <QString>

class QDialog;
class QWidget;

class IDialogs : public IOperatorMessages {
public:
    // A question with the buttons Yes and No; true for Yes.
    virtual bool Confirm(const QString& text) = 0;
    // Shows `dialog` modally; its result (QDialog::Accepted or Rejected).
    virtual int Exec(QDialog& dialog) = 0;
};

// The real message boxes and modal loops.
class TMessageBoxes final : public IDialogs {
public:
    // `parent` (borrowed, may be null) centres the boxes over the window.
    explicit TMessageBoxes(QWidget* parent = nullptr) : parent_(parent) {}
    void SetParent(QWidget* parent) { parent_ = parent; }
    void ShowMessage(const std::string& text) override;
    bool Confirm(const QString& text) override;
    int Exec(QDialog& dialog) override;

private:
    QWidget* parent_;
};
