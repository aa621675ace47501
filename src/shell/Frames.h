// SPDX-License-Identifier: GPL-3.0-or-later
// The two frames of the main window that this program shows without a
// session: the sites frame (the start page) and the sessions browser.
#pragma once

#include "FrameParts.h"

#include <QWidget>
#include <functional>
#include <string>
#include <utility>
#include <vector>

class QAction;
class QLabel;
class QMenu;
class QTableView;
class QToolButton;
class QSplitter;
class QTreeView;
class TCommPort;
class TLANDObject;
class TSessionsModel;
class TSiteFieldsModel;
class TSitesModel;

class TFrame1Orv2Main : public QWidget {
    Q_OBJECT
public:
    // `connectMenu`: the window's Connect drop-down, one item per usable
    // port (its data is the port); the frame shows it and reports a choice.
    TFrame1Orv2Main(const TFrameContext& context, QMenu* connectMenu, QWidget* parent = nullptr);
    ~TFrame1Orv2Main() override;

    // Sets the enabled state of all the frame's actions.
    void SetState(TFrameState state);
    TFrameState State() const { return state_; }
    void FillTree();
    void SelectSite(int index);
    TLANDObject* GetSelectedObject() const;
    void ViewObjectData();
    void TreeView1Click();

    TLANDObject* SelectedSite() const { return selectedSite_; }

signals:
    // A port of the Connect drop-down was chosen while a site is selected.
    void ConnectRequested(TLANDObject* site, TCommPort* port);
    void SessionsRequested();
    // "Objects List": the sites directory editor, behind the password.
    void EditSitesRequested();
    void ChangePasswordRequested();
    void EnabledPortsRequested();
    void CheckConnectingRequested();
    // "Supervision Service": the service connection's settings.
    void ServiceSettingsRequested();
    // The trend of `parameters` (device id, index) of a supervised site.
    void TrendRequested(const QString& site,
                        const std::vector<std::pair<QString, int>>& parameters);

private:
    QAction* AddAction(const char* name, const QString& caption, int image, const QKeySequence& key,
                       void (TFrame1Orv2Main::*signal)());
    void ConnectItemChosen(QAction* item);
    // The service's sites under the directory's, while a service is
    // configured.
    void BuildServicePane();
    void UpdateServicePane();
    // The parameters of the chosen supervised site that the alarm list
    // names, each once; none without a chosen site.
    std::vector<std::pair<QString, int>> SiteTrendParameters(QString& site) const;
    void UpdateSiteTrend();

    TFrameContext context_;
    TFrameState state_ = TFrameState::Ready;
    TLANDObject* selectedSite_ = nullptr;

    TSitesModel* sitesModel_;
    TSiteFieldsModel* fieldsModel_;
    QTreeView* tree_;
    QSplitter* splitter_;
    QTableView* values_;
    QToolButton* settings_;
    QToolButton* connect_;
    QAction* openConnect_;
    QAction* checkConnecting_;
    QAction* objectList_;
    QAction* changePassword_;
    QAction* viewSessions_;
    QAction* setEnPorts_;
    QAction* serviceSettings_;
    QWidget* servicePane_ = nullptr;
    QLabel* serviceStatus_ = nullptr;
    QTableView* siteStates_ = nullptr;
    QToolButton* siteTrend_ = nullptr;
};

class TFrame1Sessions : public QWidget {
    Q_OBJECT
public:
    explicit TFrame1Sessions(const TFrameContext& context, QWidget* parent = nullptr);

    // Sets the enabled state of all the frame's actions, from this and the
    // chosen session.
    void SetState(TFrameState state);
    void FillSessions();

    void Action1DeleteExecute();
    void Action1ClearExecute();
    void Action1ViewExecute();
    void ListView1Click();

signals:
    // View: the offline device list of the history's chosen session.
    void ViewRequested();
    // Bak: back to the sites frame.
    void BackRequested();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QAction* AddAction(const char* name, const QString& caption, int image, const QKeySequence& key,
                       void (TFrame1Sessions::*run)());
    int SelectedRow() const;
    void UpdateActions();
    void ChangeHistory(const std::function<void()>& change);

    TFrameContext context_;
    TFrameState state_ = TFrameState::Ready;
    TLANSessionList* sessions_ = nullptr;
    TSessionsModel* model_ = nullptr;
    QTableView* list_;
    QLabel* label1_;
    QLabel* label2_;
    QAction* bak_;
    QAction* delete_;
    QAction* clear_;
    QAction* view_;
};
