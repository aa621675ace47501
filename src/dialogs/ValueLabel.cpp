// SPDX-License-Identifier: GPL-3.0-or-later
#include "ValueLabel.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QLabel>

namespace {

constexpr char kWhat[] = "tvsValueLabelWhat";

class TValueLabelAccessible final : public QAccessibleWidget {
public:
    explicit TValueLabelAccessible(QLabel* label)
        : QAccessibleWidget(label, QAccessible::StaticText) {}

    QString text(QAccessible::Text t) const override {
        if (t != QAccessible::Name) return QAccessibleWidget::text(t);
        const auto* label = static_cast<const QLabel*>(widget());
        // A name given by hand still wins, as on any other widget.
        if (!label->accessibleName().isEmpty()) return label->accessibleName();
        const QString what = label->property(kWhat).toString();
        const QString shown = label->text();
        return shown.isEmpty() ? what : what + QStringLiteral(": ") + shown;
    }
};

QAccessibleInterface* ValueLabelFactory(const QString&, QObject* object) {
    auto* label = qobject_cast<QLabel*>(object);
    if (!label || !label->property(kWhat).isValid()) return nullptr;
    return new TValueLabelAccessible(label);
}

} // namespace

QLabel* NameValueLabel(QLabel* label, const QString& what) {
    static const bool installed = [] {
        QAccessible::installFactory(ValueLabelFactory);
        return true;
    }();
    Q_UNUSED(installed)
    label->setProperty(kWhat, what);
    label->setTextFormat(Qt::PlainText);
    // Qt may have made the label's interface already, as widgets announce
    // themselves while they are built: drop it, so that the next question
    // reaches the factory.
    QAccessibleInterface* made = QAccessible::queryAccessibleInterface(label);
    if (made && !dynamic_cast<TValueLabelAccessible*>(made))
        QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(made));
    return label;
}
