// The two frames of the main window that this program shows without a
// session: the sites frame (the start page) and the sessions browser.
#pragma once

#include <QWidget>
#include <functional>
#include <string>

class QAction;
class QLabel;
class QMenu;
class QTableView;
class QToolBar;
class QToolButton;
class QSplitter;
class QTreeView;
class TCommPort;
class TForm1Orv2Main;
class TLANDObject;
class TLANSessionList;
class TSessionsModel;
class TSiteFieldsModel;
class TSitesModel;

// A tool bar with the program's logo and the main window's About button,
// as every frame has.
QToolBar* MakeFrameToolBar(TForm1Orv2Main& main, QWidget* frame);
// Gives a frame's tree the width its longest name needs, never less than
// `least` and never more than a reasonable share of the window, and the rest
// of the splitter to the pane beside it.
void FitTreePane(QSplitter& splitter, const QTreeView& tree, int least);

class TFrame1Orv2Main : public QWidget {
    Q_OBJECT
public:
    explicit TFrame1Orv2Main(TForm1Orv2Main& main, QWidget* parent = nullptr);
    ~TFrame1Orv2Main() override;

    void DisableActions();
    void EnableActions();
    void FillTree();
    void SelectSite(int index);
    TLANDObject* GetSelectedObject() const;
    void ViewObjectData();

    void Action1CheckConnectiingExecute();
    // `item`: the Connect drop-down item clicked (its data is the port).
    void Action1OpenSessionExecute(QAction* item);
    void Action1ObjectListExecute();
    void Action1ChangePasswordExecute();
    void Action1ViewSessionsExecute();
    void Action1SetEnPortsExecute();
    void TreeView1Click();

    TLANDObject* SelectedSite() const { return selectedSite_; }
    TCommPort* ChosenPort() const { return chosenPort_; }
    QToolButton* ToolButtonConnect() const { return connect_; }
    QAction* Action1CheckConnectiing() const { return checkConnecting_; }

private:
    QAction* AddAction(const char* name, const QString& caption, int image, const QKeySequence& key,
                       void (TFrame1Orv2Main::*run)());

    TForm1Orv2Main& main_;
    TLANDObject* selectedSite_ = nullptr;
    TCommPort* chosenPort_ = nullptr;

    TSitesModel* sitesModel_;
    TSiteFieldsModel* fieldsModel_;
    QTreeView* tree_;
    QSplitter* splitter_;
    QTableView* values_;
    QToolButton* connect_;
    QAction* openSession_;
    QAction* checkConnecting_;
    QAction* objectList_;
    QAction* changePassword_;
    QAction* viewSessions_;
    QAction* setEnPorts_;
};

class TFrame1Sessions : public QWidget {
    Q_OBJECT
public:
    explicit TFrame1Sessions(TForm1Orv2Main& main, QWidget* parent = nullptr);

    void DisableActions();
    void EnableActions();
    void FillSessions();

    void Action1BakExecute();
    void Action1DeleteExecute();
    void Action1ClearExecute();
    void Action1ViewExecute();
    void ListView1Click();

private:
    QAction* AddAction(const char* name, const QString& caption, int image, const QKeySequence& key,
                       void (TFrame1Sessions::*run)());
    int SelectedRow() const;
    void ChangeHistory(const std::function<void()>& change);

    TForm1Orv2Main& main_;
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
