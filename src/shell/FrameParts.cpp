// SPDX-License-Identifier: GPL-3.0-or-later
#include "FrameParts.h"

#include "DataModule.h"

#include <QAction>
#include <QFontMetrics>
#include <QLabel>
#include <QSplitter>
#include <QStyle>
#include <QToolBar>
#include <QTreeView>
#include <algorithm>
#include <functional>

namespace {
// The least height, in pixels, of every frame's tool bar, whichever widgets it ends up holding.
constexpr int kToolBarHeight = 25;
} // namespace

void NameToolButton(QToolBar* bar, QAction* action, const char* name, const QString& spoken) {
    // widgetForAction gives null while the action has no button on this bar, and then nothing is
    // named, so each caller adds the action to the bar first.
    if (QWidget* w = bar->widgetForAction(action)) {
        w->setObjectName(QLatin1String(name));
        w->setAccessibleName(spoken);
    }
}

QToolBar* MakeFrameToolBar(const TFrameContext& context, QWidget* frame) {
    auto* bar = new QToolBar(frame);
    bar->setObjectName(QStringLiteral("ToolBar1"));
    bar->setAccessibleName(QStringLiteral("Tool bar"));
    bar->setIconSize(QSize(16, 16));
    bar->setMinimumHeight(kToolBarHeight);
    bar->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    auto* logo = new QLabel(bar);
    logo->setObjectName(QStringLiteral("Logo"));
    logo->setAccessibleName(QStringLiteral("TV Supervisor"));
    // The logo is drawn at 22 by 22 pixels on a bar whose icons are set to 16 by 16.
    logo->setPixmap(TDataModule1::Logo().pixmap(QSize(22, 22)));
    logo->setContentsMargins(4, 0, 6, 0);
    bar->addWidget(logo);
    // Without the window's About action the bar holds only the logo.
    if (context.about) {
        bar->addAction(context.about);
        NameToolButton(bar, context.about, "ToolButtonAbout",
                       QStringLiteral("About TV Supervisor"));
    }
    return bar;
}

void FitTreePane(QSplitter& splitter, const QTreeView& tree, int least) {
    constexpr int kMostTreeWidth = 320;
    constexpr int kLeastBeside = 400;
    const QAbstractItemModel& model = *tree.model();
    const QFontMetrics metrics(tree.font());
    const int icon = tree.style()->pixelMetric(QStyle::PM_SmallIconSize);
    const int indent = tree.rootIsDecorated() ? tree.indentation() : 0;
    int widest = 0;
    // A lambda cannot name itself, so the recursion goes through a std::function. Every row of
    // column 0 at every depth is measured: one indentation per level, the root decoration when
    // shown, the small icon, and the text's width.
    std::function<void(const QModelIndex&, int)> measure = [&](const QModelIndex& parent,
                                                               int depth) {
        for (int r = 0; r < model.rowCount(parent); ++r) {
            const QModelIndex node = model.index(r, 0, parent);
            widest = std::max(widest, depth * tree.indentation() + indent + icon +
                                          metrics.horizontalAdvance(node.data().toString()));
            measure(node, depth + 1);
        }
    };
    measure({}, 0);
    // For example, widest 200 with a frame width of 1 gives 200 + 2 + 16 = 218, kept inside
    // [least, 320]; with least 161 the tree gets 218, and a widest of 400 is cut to 320.
    // std::clamp needs least to be at most 320.
    const int width = std::clamp(widest + 2 * tree.frameWidth() + 16, least, kMostTreeWidth);
    // The total is the splitter's width, or at least least + 400 while it is not yet laid out, so
    // the pane beside the tree still gets a positive share: width 0, least 161 and tree 218 give
    // sizes {218, 343}.
    splitter.setSizes({width, std::max(splitter.width(), least + kLeastBeside) - width});
}

void FocusMainView(QWidget& frame) {
    // With a focus proxy, setFocus on the frame below already lands on the proxy, so no search is
    // needed.
    if (!frame.focusProxy()) {
        // Walks the focus chain from the frame until it comes back round to it, and takes the
        // first descendant that is visible, enabled and reachable with Tab; when none is found,
        // the frame itself gets the focus.
        for (QWidget* w = frame.nextInFocusChain(); w && w != &frame; w = w->nextInFocusChain()) {
            if (frame.isAncestorOf(w) && w->isVisibleTo(&frame) && w->isEnabled() &&
                (w->focusPolicy() & Qt::TabFocus)) {
                w->setFocus(Qt::OtherFocusReason);
                return;
            }
        }
    }
    frame.setFocus(Qt::OtherFocusReason);
}
