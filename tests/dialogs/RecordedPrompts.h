// SPDX-License-Identifier: GPL-3.0-or-later
// The operator's side of the dialogs in tests: refusals are recorded, the
// password and file names are given beforehand, and a modal dialog is
// answered by a function instead of a modal loop.
#pragma once

#include "DialogPrompts.h"

#include <QDialog>
#include <QStringList>
#include <functional>

struct TRecordedPrompts : IDialogPrompts {
    QStringList refused;
    std::optional<QString> password;
    std::optional<QString> fileName;
    QStringList folders;
    // Works the dialog shown and answers its result; Cancel without one.
    std::function<int(QDialog&)> answer;

    // The actions offered with a refusal, and whether the operator takes them.
    QStringList offered;
    bool takeOffer = false;

    void Refuse(QWidget*, const QString& text) override { refused << text; }
    bool Offer(QWidget*, const QString& text, const QString& action) override {
        refused << text;
        offered << action;
        return takeOffer;
    }
    std::optional<QString> AskPassword(QWidget*) override { return password; }
    std::optional<QString> OpenFileName(QWidget*, const QString& folder) override {
        folders << folder;
        return fileName;
    }
    std::optional<QString> SaveFileName(QWidget*, const QString& folder) override {
        folders << folder;
        return fileName;
    }
    int RunModal(QDialog& dialog) override {
        dialog.show();
        const int result = answer ? answer(dialog) : QDialog::Rejected;
        dialog.done(result);
        return dialog.result();
    }
};
