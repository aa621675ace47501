// SPDX-License-Identifier: GPL-3.0-or-later
// What screen readers and UI automation read out: every window, frame and
// dialog the program shows, as an operator reaches them on the simulated
// reference site, with every named widget in it (those a live session adds
// too) named in words, never by its component name, and every label read
// out with the text it shows.
#include "AboutBox.h"
#include "AttributeValuesEditor.h"
#include "ConnectedWin.h"
#include "ConnectionFrame.h"
#include "DevListFrame.h"
#include "DigitParameterSettings.h"
#include "FormObjectsListEd.h"
#include "FormSetEnabledCOM.h"
#include "Frames.h"
#include "LANMonitor.h"
#include "LANSession.h"
#include "ObjectsMonitor.h"
#include "PasswordDialogs.h"
#include "PortsList.h"
#include "Settings.h"
#include "ShellHarness.h"

#include <QAccessible>
#include <QLabel>
#include <QRegularExpression>
#include <QTableView>
#include <QTextDocument>
#include <QToolButton>
#include <QTreeView>

namespace {

// A single word run together from parts or ending in a number, as component
// names are ("ToolButton10", "ListView1", "PanelALC"): not what a person says.
bool ReadsLikeAnIdentifier(const QString& name) {
    static const QRegularExpression identifier(
        QStringLiteral("^\\S*([a-z][A-Z]|[A-Za-z][0-9])\\S*$"));
    return identifier.match(name).hasMatch();
}

// The name an assistive technology gets for `w`.
QString Spoken(QWidget* w) {
    const QAccessibleInterface* a = QAccessible::queryAccessibleInterface(w);
    return a ? a->text(QAccessible::Name) : QString();
}

// The text a label shows, as the eye reads it: without markup, and with
// its shortcut letter underlined rather than after an ampersand.
QString Shown(const QLabel& label) {
    const QString text = label.text();
    const bool rich = label.textFormat() == Qt::RichText ||
                      (label.textFormat() == Qt::AutoText && Qt::mightBeRichText(text));
    if (rich) {
        QTextDocument doc;
        doc.setHtml(text);
        return doc.toPlainText();
    }
    if (!label.buddy()) return text;
    QString shown;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] == u'&' && i + 1 < text.size()) ++i;
        shown += text[i];
    }
    return shown;
}

// Every widget with a name of its own (Qt's inner parts are "qt_...") has
// an accessible name in words, and what a label shows is heard too: a
// fixed name on a label that shows a device or a count hides it.
void ExpectHumanNames(QWidget& root) {
    QList<QWidget*> widgets = root.findChildren<QWidget*>();
    widgets.prepend(&root);
    int named = 0;
    for (QWidget* w : widgets) {
        const QString name = w->objectName();
        const QString spoken = Spoken(w);
        if (const auto* label = qobject_cast<const QLabel*>(w)) {
            const QString shown = Shown(*label);
            EXPECT_TRUE(spoken.contains(shown))
                << (name.isEmpty() ? "a label" : name.toStdString()) << " shows \""
                << shown.toStdString() << "\" but is read out as \"" << spoken.toStdString() << '"';
        }
        if (name.isEmpty() || name.startsWith(QLatin1String("qt_"))) continue;
        ++named;
        EXPECT_FALSE(spoken.isEmpty()) << name.toStdString() << " has no accessible name";
        EXPECT_NE(spoken, name) << name.toStdString() << " is read out by its object name";
        EXPECT_FALSE(ReadsLikeAnIdentifier(spoken))
            << name.toStdString() << " is read out as \"" << spoken.toStdString() << '"';
    }
    EXPECT_GT(named, 0);
}

// The node of the device at this bus address in the connection window's tree.
QModelIndex DeviceNode(const QAbstractItemModel& tree, int address,
                       const QModelIndex& parent = {}) {
    for (int i = 0; i < tree.rowCount(parent); ++i) {
        const QModelIndex node = tree.index(i, 0, parent);
        const auto* d = reinterpret_cast<const TLANObject*>(
            node.data(TObjectsMonitor::kDeviceRole).value<quintptr>());
        if (d && d->Definition().Row().lanAddress == address) return node;
        if (const QModelIndex below = DeviceNode(tree, address, node); below.isValid())
            return below;
    }
    return {};
}

bool HasWidgetNamed(const QWidget& root, const QString& prefix) {
    for (const QWidget* w : root.findChildren<QWidget*>())
        if (w->objectName().startsWith(prefix)) return true;
    return false;
}

// The reference site's driver: parameters, controls and commands.
constexpr int kDriver = 0x14;

TEST(Accessibility, EveryNamedWidgetOfEveryWindowIsNamedInWords) {
    TProgramFolder folder;
    folder.CopySampleSites();
    folder.Write("tvsupervisor.INI", "[PORTS]\nCOM1=sim:reference\n");
    folder.EnablePorts({"COM1"});
    TWindowHarness h(folder);
    h.makeConnectionFrame = MakeConnectionFrame;
    h.makeDevListFrame = [](const TFrameContext& context) {
        return MakeDevListFrame(context, TDevListSetup{});
    };
    TRecordedDialogs& dialogs = h.dialogs;
    TForm1Orv2Main* form = nullptr;
    TFrame1ConnectedWin* connected = nullptr;
    TLANObject* driver = nullptr;
    // The dialog of the row before goes when the next is made.
    std::unique_ptr<QDialog> dialog;
    const auto show = [&dialog](std::unique_ptr<QDialog> made) -> QWidget* {
        dialog = std::move(made);
        return dialog.get();
    };

    // In the order an operator meets them; a window needs those before it.
    const struct {
        const char* window;
        std::function<QWidget*()> open;
    } windows[] = {
        {"main window with the sites frame",
         [&]() -> QWidget* {
             form = &h.Start();
             return form->SitesFrame() ? form : nullptr;
         }},
        {"main window with the connection window",
         [&]() -> QWidget* {
             const QList<QAction*> ports = form->PopupMenuConnection()->actions();
             if (ports.isEmpty()) return nullptr;
             ports.first()->trigger();
             if (!h.WaitFor([&] { return form->ConnectionFrame() != nullptr; })) return nullptr;
             connected = form->ConnectionFrame()->findChild<TFrame1ConnectedWin*>();
             auto* tree = connected ? connected->findChild<QTreeView*>("TreeView1") : nullptr;
             if (!tree) return nullptr;
             QModelIndex node;
             if (!QTest::qWaitFor(
                     [&] { return (node = DeviceNode(*tree->model(), kDriver)).isValid(); }, 30000))
                 return nullptr;
             tree->setCurrentIndex(node);
             emit tree->clicked(node);
             driver = connected->ObjectsView().Current();
             // The commands' buttons come with the device's commands.
             if (!driver || !h.WaitFor([&] { return HasWidgetNamed(*connected, "CommandButton"); }))
                 return nullptr;
             // The reader hears which device was chosen, not only that one was.
             EXPECT_EQ(Spoken(connected->findChild<QLabel*>("PanelDevName")).toStdString(),
                       "Chosen device: " + node.data().toString().toStdString());
             return form;
         }},
        {"device settings",
         [&] {
             return show(std::make_unique<TForm1Settings>(
                 nullptr, *driver, connected->Session()->Requests(), dialogs));
         }},
        {"library editor on the device's parameters",
         [&] {
             auto editor = std::make_unique<TFormAttributeValuesEditor>(
                 nullptr, driver->Parameters(), &connected->Session()->Requests(), dialogs,
                 folder.Path(""), driver->Key());
             // Its grid's buttons and pick list come with the chosen parameter.
             return HasWidgetNamed(*editor, "Ellipsis") ? show(std::move(editor)) : nullptr;
         }},
        {"parameter format",
         [&] {
             return show(std::make_unique<TFormDigitParameterSettings>(
                 nullptr, driver->Parameters(), dialogs));
         }},
        {"main window with the sessions browser",
         [&]() -> QWidget* {
             dialog.reset();
             connected->findChild<QAction*>("Action1CloseSession")->trigger();
             if (!h.WaitFor([&] { return form->SitesFrame() != nullptr; })) return nullptr;
             form->findChild<QAction*>("Action1ViewSessions")->trigger();
             if (!h.WaitFor([&] { return form->SessionsFrame() != nullptr; })) return nullptr;
             return form;
         }},
        {"main window with the offline device list",
         [&]() -> QWidget* {
             // The session just recorded, the last row, is the chosen one.
             form->findChild<QAction*>("Action1View")->trigger();
             if (!h.WaitFor([&] { return form->DevListFrame() != nullptr; })) return nullptr;
             return form;
         }},
        {"sites editor",
         [&] { return show(std::make_unique<TFormObjectsListEd>(*form->SitesList(), h.dialogs)); }},
        {"enabled ports",
         [&] {
             return show(std::make_unique<TFormSetEnabledCOM>(form->PortsList()->EnabledPorts()));
         }},
        {"access password", [&] { return show(std::make_unique<TPasswordDlg>()); }},
        {"change password", [&] { return show(std::make_unique<TFormNewPassword>("abc")); }},
        {"about", [&] { return show(std::make_unique<TAboutBox1>()); }},
    };
    for (const auto& w : windows) {
        SCOPED_TRACE(w.window);
        QWidget* root = w.open();
        ASSERT_NE(root, nullptr) << "not shown";
        ExpectHumanNames(*root);
    }
    dialog.reset();
    EXPECT_TRUE(h.dialogs.messages.empty()) << h.dialogs.messages.front();
}

} // namespace
