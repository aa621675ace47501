#include "AboutBox.h"

#include "DataModule.h"
#include "Utils.h"

#include <QDialogButtonBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace {
constexpr int kFirstTickMs = 500;
constexpr int kTickMs = 1000;
constexpr int kColours = 16;
constexpr const char* kVersionLine = "Version " TVS_VERSION;
} // namespace

TAboutBox1::TAboutBox1(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("AboutBox1"));
    setWindowTitle(QStringLiteral("About"));
    setAccessibleName(windowTitle());

    panel_ = new QFrame(this);
    panel_->setObjectName(QStringLiteral("Panel1"));
    panel_->setAccessibleName(QStringLiteral("Picture"));
    panel_->setFrameShape(QFrame::StyledPanel);
    panel_->setAutoFillBackground(true);
    auto* picture = new QLabel(panel_);
    picture->setObjectName(QStringLiteral("ProgramIcon"));
    picture->setAccessibleName(QStringLiteral("TV Supervisor"));
    picture->setPixmap(TDataModule1::Logo().pixmap(64, 64));
    auto* pictureLayout = new QHBoxLayout(panel_);
    pictureLayout->addWidget(picture);

    auto* texts = new QVBoxLayout;
    const char* lines[] = {"TV Supervisor", kVersionLine,
                           "Remote supervision of television transmitter sites",
                           "Made by the TV Supervisor developers"};
    for (const char* line : lines) {
        auto* label = new QLabel(QString::fromUtf8(line), this);
        label->setTextFormat(Qt::PlainText);
        texts->addWidget(label);
    }
    auto* top = new QHBoxLayout;
    top->addWidget(panel_);
    top->addLayout(texts);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, this);
    QPushButton* ok = buttons->button(QDialogButtonBox::Ok);
    ok->setObjectName(QStringLiteral("OKButton"));
    ok->setAccessibleName(QStringLiteral("OK"));
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(buttons);
    layout->setSizeConstraint(QLayout::SetFixedSize);

    timer_.start(kFirstTickMs);
    connect(&timer_, &QTimer::timeout, this, [this] {
        timer_.setInterval(kTickMs);
        NextColour();
    });
}

void TAboutBox1::NextColour() {
    QPalette palette = panel_->palette();
    palette.setColor(QPalette::Window, QColor::fromRgb(CycleColor(counter_)));
    panel_->setPalette(palette);
    counter_ = (counter_ + 1) % kColours;
}
