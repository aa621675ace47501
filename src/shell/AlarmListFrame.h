// SPDX-License-Identifier: GPL-3.0-or-later
// The alarm list under the window's frames: the service's active and
// recent alarms, sorted and filtered, and what the operator does with
// them: acknowledge the chosen alarms or all of a site, with an optional
// comment; shelve for a chosen time; take a site out of service and back;
// silence the sound. Shown only while a service is configured.
#pragma once

#include <QWidget>

class QAction;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QTableView;
class QToolButton;
class TAlarmFilterModel;
class TServiceConsole;

class TAlarmListFrame : public QWidget {
    Q_OBJECT
public:
    explicit TAlarmListFrame(TServiceConsole& service, QWidget* parent = nullptr);

    QTableView* Table() const { return table_; }
    TAlarmFilterModel* Proxy() const { return proxy_; }

    // The shelving times offered, in seconds.
    static constexpr int kShelveTimes[] = {15 * 60, 60 * 60, 4 * 3600, 8 * 3600, 24 * 3600};

signals:
    // The operator wants the trend of an alarm's parameter. The action is
    // offered only while something is connected here.
    void TrendRequested(const QString& site, const QString& device, int parameter);

protected:
    // The trend action appears once something takes its signal.
    void connectNotify(const QMetaMethod& signal) override;

private:
    QAction* AddAction(const char* name, const QString& text, const QString& icon);
    // The enabled and visible state of every action, from the selection,
    // the service's state and the sound, in one place.
    void UpdateActions();
    void UpdateSites();
    void UpdateStatus();
    QStringList SelectedAlarms() const;
    // The site of the chosen alarms when they are all of one, else the
    // site filter's.
    QString ChosenSite() const;
    bool SiteOutOfService(const QString& site) const;
    QString Comment() const;
    void Acknowledge();
    void AcknowledgeSite();
    void Shelve(int seconds);
    void Unshelve();
    void ToggleOutOfService();
    void OpenTrend();
    void Finished(const QString& operation, bool ok, const QString& message);

    TServiceConsole& service_;
    TAlarmFilterModel* proxy_;
    QTableView* table_;
    QLabel* status_;
    QLabel* outcome_;
    QLineEdit* comment_;
    QLineEdit* filter_;
    QComboBox* site_;
    QCheckBox* standingOnly_;
    QToolButton* shelveButton_;
    QAction* acknowledge_;
    QAction* acknowledgeSite_;
    QAction* shelve_;
    QAction* unshelve_;
    QAction* outOfService_;
    QAction* silence_;
    QAction* trend_;
};
