// SPDX-License-Identifier: GPL-3.0-or-later
// The operator's side of every dialog and message box in tests: what the
// program tells and asks is recorded, file names are given beforehand, and
// each modal dialog (the access password's too) is worked by the next
// scripted answer instead of a modal loop; Cancel when none is left.
#pragma once

#include "Dialogs.h"

#include <QApplication>
#include <QDialog>
#include <QLineEdit>
#include <QPointer>
#include <QStringList>
#include <QTest>
#include <deque>
#include <functional>
#include <string>
#include <vector>

class TRecordedDialogs : public IDialogs {
public:
    using TAnswer = std::function<int(QDialog&)>;

    void Tell(QWidget*, const QString& text, TMessageKind kind) override {
        if (kind == TMessageKind::Notice)
            messages.push_back(text.toStdString());
        else
            refused << text;
    }
    bool Confirm(const QString& text) override {
        questions.push_back(text.toStdString());
        return confirmAnswer;
    }
    bool Offer(QWidget*, const QString& text, const QString& action) override {
        refused << text;
        offered << action;
        return takeOffer;
    }
    std::optional<QString> OpenFileName(QWidget*, const QString& folder) override {
        folders << folder;
        return fileName;
    }
    std::optional<QString> SaveFileName(QWidget*, const QString& folder) override {
        folders << folder;
        return fileName;
    }
    // The dialog is shown, worked by the answer and closed with the answer's
    // result unless the answer closed it; then, as after a modal run, the
    // window that was active is again, and the dialog's result is returned.
    int Exec(QDialog& dialog) override {
        shown.push_back(dialog.objectName().toStdString());
        TAnswer answer;
        if (!answers.empty()) {
            answer = std::move(answers.front());
            answers.pop_front();
        }
        const QPointer<QWidget> active = QApplication::activeWindow();
        bool finished = false;
        const QMetaObject::Connection watch =
            QObject::connect(&dialog, &QDialog::finished, [&finished] { finished = true; });
        dialog.show();
        const int result = answer ? answer(dialog) : int(QDialog::Rejected);
        if (!finished) dialog.done(result);
        QObject::disconnect(watch);
        if (active) active->activateWindow();
        return dialog.result();
    }

    // Types `text` into the dialog's line edit `edit` and presses OK; Cancel
    // (and a warning) when the dialog has no such edit.
    void Type(const char* edit, const QString& text) {
        answers.push_back([edit, text](QDialog& d) {
            auto* e = d.findChild<QLineEdit*>(QLatin1String(edit));
            if (!e) {
                qWarning("the dialog %s has no line edit %s", qPrintable(d.objectName()), edit);
                return int(QDialog::Rejected);
            }
            e->clear();
            QTest::keyClicks(e, text);
            return int(QDialog::Accepted);
        });
    }
    void Accept() {
        answers.push_back([](QDialog&) { return int(QDialog::Accepted); });
    }
    void Reject() {
        answers.push_back([](QDialog&) { return int(QDialog::Rejected); });
    }
    bool Said(const std::string& part) const {
        for (const auto& m : messages)
            if (m.find(part) != std::string::npos) return true;
        return false;
    }

    // Notices, in turn.
    std::vector<std::string> messages;
    // Refusals and the texts of offers.
    QStringList refused;
    // The ways out offered, and whether the operator takes them.
    QStringList offered;
    bool takeOffer = false;
    std::vector<std::string> questions;
    bool confirmAnswer = true;
    // The file name chosen, and the folders the file dialogs started in.
    std::optional<QString> fileName;
    QStringList folders;
    // The object names of the dialogs run, in turn.
    std::vector<std::string> shown;
    std::deque<TAnswer> answers;
};
