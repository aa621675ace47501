// SPDX-License-Identifier: GPL-3.0-or-later
// The offline device list: the device tree recorded with the session chosen
// in the sessions browser, browsed without any connection. The chosen
// device's last parameters and its attributes, its parameters in the
// library editor (nothing can be sent), and the printed session with a
// device list and a parameter list per device.
#pragma once

#include "ConnectionFrame.h"
#include "FrameParts.h"
#include "OfflineDeviceList.h"

#include <QWidget>
#include <functional>
#include <memory>

class QLabel;
class QSplitter;
class QTabWidget;
class QToolButton;
class QTreeView;

// What the program lends the offline list besides the frame context.
struct TDevListSetup {
    // Shows the offline composite (a modal preview that offers printing);
    // "Print" stays disabled without it.
    std::function<void(const TReportDocument&)> print;
};

class TFrame1DevList : public TOfflineFrameBase {
    Q_OBJECT
public:
    TFrame1DevList(const TFrameContext& context, TDevListSetup setup, QWidget* parent = nullptr);
    // Empties the session history's device list.
    ~TFrame1DevList() override;

    // Rebuilds the session chosen in the sessions browser into the session
    // history's device list. False when it cannot be shown; the operator has
    // been told why.
    bool Load();
    void FillTree();
    void DetachButtons();

    void TreeView1Click();
    void ListViewParamDblClick();
    void ToolButtonBakClick();
    void ToolButton1Click();

    TOfflineDeviceList& List() { return *list_; }

private:
    void ShowDevice();
    void FitParameterColumns();

    TFrameContext context_;
    TDevListSetup setup_;
    TDataModuleIcons icons_;
    std::unique_ptr<TOfflineDeviceList> list_;

    QSplitter* splitter_;
    QToolButton* toolButtonBak_;
    QToolButton* toolButton1_;
    QTreeView* treeView1_;
    QLabel* panelDevName_;
    QTabWidget* pageControl1_;
    QTreeView* listViewParam_;
    QTreeView* valueListEditor2_;
};

// The main window's factory: the frame on the session chosen in the
// sessions browser, or null (the operator told why) when that session
// cannot be shown.
std::unique_ptr<TOfflineFrameBase> MakeDevListFrame(const TFrameContext& context,
                                                    TDevListSetup setup);
