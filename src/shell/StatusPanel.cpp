// SPDX-License-Identifier: GPL-3.0-or-later
#include "StatusPanel.h"

#include "AnsiText.h"
#include "ValueLabel.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QVBoxLayout>

namespace {
// One repaint per frame of a 60 Hz screen at most.
constexpr int kFrameMs = 16;
constexpr int kPanelHeight = 145;

// Shared by every value label of the panel: NameValueLabel gets the spoken name in `what`, and the
// object name is then set on the label it returns.
QLabel* ValueLabel(QWidget* parent, const QString& name, const QString& text, const QString& what) {
    auto* label = NameValueLabel(new QLabel(text, parent), what);
    label->setObjectName(name);
    return label;
}
} // namespace

TStatusPanel::TStatusPanel(QWidget* parent) : QFrame(parent) {
    setObjectName(QStringLiteral("Panel2"));
    setAccessibleName(QStringLiteral("Line status"));
    setFixedHeight(kPanelHeight);
    setFrameShape(QFrame::StyledPanel);

    memo_ = new QPlainTextEdit(this);
    memo_->setObjectName(QStringLiteral("Memo1"));
    memo_->setAccessibleName(QStringLiteral("Line log"));
    memo_->setReadOnly(true);
    memo_->setLineWrapMode(QPlainTextEdit::NoWrap);
    memo_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    memo_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    memo_->setStyleSheet(QStringLiteral("QPlainTextEdit { background: black; color: lime; }"));
    QFont mono(QStringLiteral("monospace"));
    mono.setStyleHint(QFont::TypeWriter);
    memo_->setFont(mono);

    // panel4 holds a grid. The five counters fill rows 0 to 4 in columns 0 and 1. Column 2 holds
    // the indicator, the two time labels, the GSM level and the error kinds in rows 0 to 4. The
    // state label and the lamp strip fill rows 5 and 6 across all three columns.
    auto* panel4 = new QFrame(this);
    panel4->setObjectName(QStringLiteral("Panel4"));
    panel4->setAccessibleName(QStringLiteral("Line counters"));
    panel4->setFixedWidth(248);
    auto* grid = new QGridLayout(panel4);
    grid->setContentsMargins(6, 2, 4, 2);
    grid->setHorizontalSpacing(6);
    grid->setVerticalSpacing(0);

    // Each entry pairs a caption with the member that receives its value label, so the loop fills
    // the five label members and the grid rows in table order.
    const struct {
        const char* caption;
        const char* name;
        const char* spoken;
        QLabel** label;
    } counters[] = {
        {"Sended", "LabelCountSended", "Frames sent", &labelSended_},
        {"Received", "LabelCountReceived", "Frames received", &labelReceived_},
        {"Errors", "LabelCountErrors", "Line errors", &labelErrors_},
        {"InpQueue", "LabelInpQueue", "Input queue", &labelInpQueue_},
        {"OutQueue", "LabelOutQueue", "Output queue", &labelOutQueue_},
    };
    // After the loop row is 5, the first row below the counters.
    int row = 0;
    for (const auto& c : counters) {
        grid->addWidget(new QLabel(QLatin1String(c.caption), panel4), row, 0);
        *c.label =
            ValueLabel(panel4, QLatin1String(c.name), QStringLiteral("0"), QLatin1String(c.spoken));
        grid->addWidget(*c.label, row, 1);
        ++row;
    }
    labelConnected_ = ValueLabel(panel4, QStringLiteral("LabelConnected"),
                                 QStringLiteral("CONNECTED"), QStringLiteral("Line state"));
    labelTimeConn_ = ValueLabel(panel4, QStringLiteral("LabelTimeConn"), QString(),
                                QStringLiteral("Session opened at"));
    labelTime_ = ValueLabel(panel4, QStringLiteral("LabelTime"), QString(),
                            QStringLiteral("Last message at"));
    animate_ = new TAnimate1(panel4);
    grid->addWidget(animate_, 0, 2, Qt::AlignRight | Qt::AlignTop);
    grid->addWidget(labelTimeConn_, 1, 2);
    grid->addWidget(labelTime_, 2, 2);
    // The errors by kind: a noisy line shows as CRC errors, a device that
    // stops mid-frame as time-outs; every kind in the tooltip.
    labelLineErrors_ =
        ValueLabel(panel4, QStringLiteral("LabelLineErrors"), QStringLiteral("CRC/Len/T-o 0/0/0"),
                   QStringLiteral("CRC, length and time-out errors"));
    grid->addWidget(labelLineErrors_, 4, 2);
    // Takes row 5 across three columns; row++ leaves row at 6 for the lamp strip.
    grid->addWidget(labelConnected_, row++, 0, 1, 3);

    auto* panel5 = new QFrame(panel4);
    panel5->setObjectName(QStringLiteral("Panel5"));
    panel5->setAccessibleName(QStringLiteral("Line signals"));
    auto* lamps = new QHBoxLayout(panel5);
    lamps->setContentsMargins(0, 0, 0, 0);
    lamps->setSpacing(1);
    labelGsmLevel_ = ValueLabel(panel5, QStringLiteral("LabelGSMLevel"), QStringLiteral("0"),
                                QStringLiteral("GSM signal level"));
    labelGsmLevel_->setStyleSheet(
        QStringLiteral("QLabel { background: black; color: lime; font-weight: bold; }"));
    // Hidden until Refresh finds that the monitor reports the level as visible.
    labelGsmLevel_->setVisible(false);
    grid->addWidget(labelGsmLevel_, 3, 2);
    // AddLamp creates each lamp inside lampBox_, so lampBox_ must be set before the loop below.
    lampBox_ = panel5;
    // This list sets the lamps' left-to-right order on screen. lamps_ is indexed by the TLamp
    // value instead, so Refresh can walk it by enum value whatever the screen order.
    const struct {
        TLamp lamp;
        const char* caption;
    } order[] = {{TLamp::RX, "RX"},   {TLamp::TX, "TX"},   {TLamp::DTR, "DTR"}, {TLamp::RTS, "RTS"},
                 {TLamp::DSR, "DSR"}, {TLamp::CTS, "CTS"}, {TLamp::DCD, "DCD"}, {TLamp::RI, "RI"}};
    for (const auto& l : order) {
        QLabel* lamp =
            AddLamp(QStringLiteral("Panel") + QLatin1String(l.caption), QLatin1String(l.caption));
        lamps->addWidget(lamp);
        lamps_[static_cast<std::size_t>(l.lamp)] = lamp;
    }
    grid->addWidget(panel5, row, 0, 1, 3);

    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(memo_, 1);
    layout->addWidget(panel4);

    // Single-shot: each Schedule starts at most one 16 ms wait, and every change that arrives
    // during it is painted by the same Refresh.
    frame_.setSingleShot(true);
    frame_.setInterval(kFrameMs);
    connect(&frame_, &QTimer::timeout, this, &TStatusPanel::Refresh);
}

// A lamp starts raised and described as "off"; Refresh sinks it, colours it red and describes it
// as "on" when the monitor reports it lit.
QLabel* TStatusPanel::AddLamp(const QString& name, const QString& caption) {
    // A lamp's caption never changes; whether it is lit is its description.
    auto* lamp = new QLabel(caption, lampBox_);
    lamp->setObjectName(name);
    lamp->setAccessibleName(caption + QStringLiteral(" lamp"));
    lamp->setAccessibleDescription(QStringLiteral("off"));
    lamp->setTextFormat(Qt::PlainText);
    lamp->setAlignment(Qt::AlignCenter);
    lamp->setMinimumWidth(27);
    lamp->setFrameShape(QFrame::Panel);
    lamp->setFrameShadow(QFrame::Raised);
    lamp->setLineWidth(1);
    return lamp;
}

// Lines still waiting to be painted are dropped, since the clear would wipe them anyway. Lines
// added after this call within the same frame still appear, because Refresh clears before it
// appends.
void TStatusPanel::MemoCleared() {
    pendingLines_.clear();
    clearMemo_ = true;
    Schedule();
}

// Converted now and appended at the next Refresh, where all pending lines go in one
// appendPlainText call.
void TStatusPanel::LineAdded(const std::string& line) {
    pendingLines_.append(FromAnsi(line));
    Schedule();
}

// Only the pointer is kept, and Refresh reads the values when the timer fires, so the latest state
// is shown. The monitor must stay alive until that Refresh has run.
void TStatusPanel::PanelChanged(const TPortMonitor& monitor) {
    monitor_ = &monitor;
    Schedule();
}

// Does nothing while a wait is running, so a burst of changes costs one repaint.
void TStatusPanel::Schedule() {
    if (!frame_.isActive()) frame_.start();
}

void TStatusPanel::Refresh() {
    ++refreshes_;
    // The clear comes first, so lines queued after MemoCleared land in the emptied log.
    if (clearMemo_) memo_->clear();
    clearMemo_ = false;
    if (!pendingLines_.isEmpty()) memo_->appendPlainText(pendingLines_.join(QLatin1Char('\n')));
    pendingLines_.clear();
    // Before the first PanelChanged only the log is painted, and the labels keep their initial
    // texts.
    if (!monitor_) return;
    const TPortMonitor& m = *monitor_;
    labelSended_->setText(QString::number(m.Sent()));
    labelReceived_->setText(QString::number(m.Received()));
    labelErrors_->setText(QString::number(m.Errors()));
    const TLineErrorCounts& e = m.LineErrors();
    // The label text shows three kinds only; the tooltip built below lists every kind.
    labelLineErrors_->setText(QStringLiteral("CRC/Len/T-o %1/%2/%3")
                                  .arg(e[TLineError::Crc])
                                  .arg(e[TLineError::Length])
                                  .arg(e[TLineError::Timeout]));
    // Builds "name count" pairs joined by ", ". The first pair gets no separator because kinds is
    // still empty at that point.
    QString kinds;
    for (std::size_t k = 0; k < kLineErrorKinds; ++k)
        kinds += QStringLiteral("%1%2 %3")
                     .arg(kinds.isEmpty() ? QString() : QStringLiteral(", "))
                     .arg(QLatin1String(LineErrorName(static_cast<TLineError>(k))))
                     .arg(e.counts[k]);
    labelLineErrors_->setToolTip(kinds);
    labelInpQueue_->setText(QString::number(m.InQueue()));
    labelOutQueue_->setText(QString::number(m.OutQueue()));
    labelConnected_->setText(FromAnsi(m.StateText()));
    labelGsmLevel_->setText(FromAnsi(m.GsmLevelText()));
    labelGsmLevel_->setVisible(m.GsmLevelVisible());
    for (std::size_t i = 0; i < kLampCount; ++i) {
        const bool on = m.Lamp(static_cast<TLamp>(i));
        QLabel* lamp = lamps_[i];
        // The frame shadow stores the lamp's state, with sunken meaning lit. A lamp already in the
        // reported state is skipped and not restyled.
        if ((lamp->frameShadow() == QFrame::Sunken) == on) continue;
        lamp->setFrameShadow(on ? QFrame::Sunken : QFrame::Raised);
        lamp->setStyleSheet(on ? QStringLiteral("QLabel { color: red; }") : QString());
        lamp->setAccessibleDescription(on ? QStringLiteral("on") : QStringLiteral("off"));
    }
}
