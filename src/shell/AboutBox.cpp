// SPDX-License-Identifier: GPL-3.0-or-later
#include "AboutBox.h"

#include "DataModule.h"
#include "ProgramNotice.h"
#include "Utils.h"

#include <QDialogButtonBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace {
// The first colour change comes half a second after opening, then one each second; the panel
// cycles through 16 colours.
constexpr int kFirstTickMs = 500;
constexpr int kTickMs = 1000;
constexpr int kColours = 16;
// Wide enough for the licence's paragraphs to read as a few lines each.
constexpr int kNoticeWidth = 460;
} // namespace

TAboutBox1::TAboutBox1(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("AboutBox1"));
    setWindowTitle(QStringLiteral("About"));
    setAccessibleName(windowTitle());

    panel_ = new QFrame(this);
    panel_->setObjectName(QStringLiteral("Panel1"));
    panel_->setAccessibleName(QStringLiteral("Picture"));
    panel_->setFrameShape(QFrame::StyledPanel);
    // Without automatic fill, the Window colour that NextColour sets on the palette would not be
    // painted.
    panel_->setAutoFillBackground(true);
    auto* picture = new QLabel(panel_);
    picture->setObjectName(QStringLiteral("ProgramIcon"));
    picture->setAccessibleName(QStringLiteral("TV Supervisor"));
    picture->setPixmap(TDataModule1::Logo().pixmap(64, 64));
    auto* pictureLayout = new QHBoxLayout(panel_);
    pictureLayout->addWidget(picture);

    auto* texts = new QVBoxLayout;
    const QString lines[] = {QStringLiteral("TV Supervisor"),
                             QStringLiteral("Version ") + QString::fromLatin1(notice::kVersion),
                             QStringLiteral("Remote supervision of television transmitter sites"),
                             QString::fromLatin1(notice::kCopyright)};
    for (const QString& line : lines) {
        auto* label = new QLabel(line, this);
        // The texts are set as plain text, so no characters in them are taken as markup.
        label->setTextFormat(Qt::PlainText);
        texts->addWidget(label);
    }
    auto* top = new QHBoxLayout;
    top->addWidget(panel_);
    top->addLayout(texts);
    // The notice sets the dialog's width; the picture keeps its own.
    top->addStretch(1);

    auto* licence = new QLabel(QString::fromLatin1(notice::kLicenceNotice), this);
    // No name of its own: a reader reads the notice itself.
    licence->setObjectName(QStringLiteral("LicenceNotice"));
    licence->setTextFormat(Qt::PlainText);
    licence->setWordWrap(true);
    // With word wrap at a fixed width, the notice grows in height rather than width.
    licence->setFixedWidth(kNoticeWidth);
    licence->setTextInteractionFlags(Qt::TextSelectableByMouse);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, this);
    QPushButton* ok = buttons->button(QDialogButtonBox::Ok);
    ok->setObjectName(QStringLiteral("OKButton"));
    ok->setAccessibleName(QStringLiteral("OK"));
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    // Half a text line of space sits between the header and the notice.
    layout->addSpacing(licence->fontMetrics().height() / 2);
    layout->addWidget(licence);
    layout->addWidget(buttons);
    // The dialog takes the layout's size and cannot be resized.
    layout->setSizeConstraint(QLayout::SetFixedSize);

    timer_.start(kFirstTickMs);
    // The first timeout switches the interval from 500 ms to 1000 ms; setting it again on later
    // ticks changes nothing.
    connect(&timer_, &QTimer::timeout, this, [this] {
        timer_.setInterval(kTickMs);
        NextColour();
    });
}

void TAboutBox1::NextColour() {
    QPalette palette = panel_->palette();
    // The colour for the current counter is applied to a copy of the palette, which is then set
    // back, since a palette must be replaced as a whole.
    palette.setColor(QPalette::Window, QColor::fromRgb(CycleColor(counter_)));
    panel_->setPalette(palette);
    // The counter wraps from 15 back to 0, so the first tick shows colour 0.
    counter_ = (counter_ + 1) % kColours;
}
