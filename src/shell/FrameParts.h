// SPDX-License-Identifier: GPL-3.0-or-later
// What the main window's frames share: what the window lends a frame while
// it is shown, the tool bar every frame starts with, and the two kinds of
// frame the window gets from its factories. A frame knows nothing of the
// window that shows it: it uses what it was given and reports up with
// signals; the window owns it and calls it.
#pragma once

#include <QWidget>

class IDialogs;
class QAction;
class QSplitter;
class QToolBar;
class QTreeView;
class TCommPort;
class TDataModule1;
class TLANDObject;
class TLANObjectsList;
class TLANSessionList;
class TObjectsList;
class TProgramPaths;
class TServiceConsole;
class TStatusPanel;

// Everything borrowed from the main window, which outlives its frames.
struct TFrameContext {
    const TDataModule1* images = nullptr;
    IDialogs* dialogs = nullptr;
    const TProgramPaths* paths = nullptr;
    // The window's About action, on every frame's tool bar.
    QAction* about = nullptr;
    TLANObjectsList* sites = nullptr;
    TLANSessionList* history = nullptr;
    // The parent of the windows a frame opens beside itself (previews).
    QWidget* window = nullptr;
    // The supervision service as the window follows it; its states are
    // shown only while one is configured.
    TServiceConsole* service = nullptr;
};

// Whether a frame takes the operator's commands: not while the ports are
// probed, nor once the window is about to take the frame away.
enum class TFrameState { Ready, Busy };

// What the connection window is opened with, besides the frame context.
struct TConnectionContext {
    TFrameContext frame;
    TCommPort* port = nullptr;
    TLANDObject* site = nullptr;
    // The window's device tree, filled by the session.
    TObjectsList* devices = nullptr;
    // Shows the session's times and activity.
    TStatusPanel* panel = nullptr;
};

// The connection window as the main window sees it: created for one
// session, it opens the session when asked and says when the session is
// over, whether the operator disconnected or the session was lost.
class TConnectionFrameBase : public QWidget {
    Q_OBJECT
public:
    using QWidget::QWidget;
    // Returns once the session is up or has failed.
    virtual void OpenSession() = 0;

signals:
    // The session is over: the window may take the frame away.
    void Closed();
};

// The offline device list as the main window sees it.
class TOfflineFrameBase : public QWidget {
    Q_OBJECT
public:
    using QWidget::QWidget;
    // Busy: the frame takes no input at all.
    void SetState(TFrameState state) { setEnabled(state == TFrameState::Ready); }

signals:
    // Bak: back to the sessions browser.
    void BackRequested();
};

// A tool bar with the program's logo and the window's About button, as
// every frame has.
QToolBar* MakeFrameToolBar(const TFrameContext& context, QWidget* frame);
// Names the button `bar` shows for `action`: `name` for tests and
// automation, `spoken` for screen readers.
void NameToolButton(QToolBar* bar, QAction* action, const char* name, const QString& spoken);
// Gives a frame's tree the width its longest name needs, never less than
// `least` and never more than a reasonable share of the window, and the rest
// of the splitter to the pane beside it.
void FitTreePane(QSplitter& splitter, const QTreeView& tree, int least);
// The keyboard focus to the frame's main view (its focus proxy), or else to
// the first of its widgets that takes focus, so that the frame's keys work
// as soon as it is shown.
void FocusMainView(QWidget& frame);
