// SPDX-License-Identifier: GPL-3.0-or-later
// The About dialog: the product, its version, its copyright and licence,
// with the panel behind the picture cycling through sixteen colours.
#pragma once

#include <QDialog>
#include <QTimer>

class QFrame;

class TAboutBox1 : public QDialog {
    Q_OBJECT
public:
    explicit TAboutBox1(QWidget* parent = nullptr);
    // Steps the colour counter 0 .. 15 and round again; the timer calls it.
    void NextColour();
    int Counter() const { return counter_; }

private:
    QFrame* panel_;
    QTimer timer_;
    int counter_ = 0;
};
