// SPDX-License-Identifier: GPL-3.0-or-later
// What the window's tests share: the window on its own program folder for
// every test, with the dialogs and message boxes answered and recorded
// (RecordedDialogs.h).
#pragma once

#include "DataModule.h"
#include "MainWindow.h"
#include "RecordedDialogs.h"
#include "ReferenceSite.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QMenu>
#include <QTemporaryDir>
#include <QTest>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

// A program folder in a temporary directory, made the working directory
// for the test, as when the program is started from its own folder.
class TProgramFolder {
public:
    TProgramFolder() : old_(QDir::currentPath()) {
        QDir::setCurrent(dir_.path());
        QDir().mkpath(QStringLiteral("Data"));
    }
    ~TProgramFolder() { QDir::setCurrent(old_); }

    std::string Path(const std::string& name) const {
        return dir_.filePath(QString::fromStdString(name)).toStdString();
    }
    std::string Executable() const { return Path("tvsupervisor"); }
    std::string IniPath() const { return Path("tvsupervisor.INI"); }

    void Write(const std::string& name, const std::string& text) const {
        std::ofstream(Path(name), std::ios::binary) << text;
    }
    std::string Read(const std::string& name) const {
        std::ifstream in(Path(name), std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        return text.str();
    }
    // PortList.xml with these ports enabled.
    void EnablePorts(const std::vector<std::string>& ports) const {
        std::string xml = "<?xml version=\"1.0\" encoding=\"utf-8\"?><PORTLIST>";
        for (const auto& p : ports)
            xml += "<" + p + " Type=\"boolean\" Value=\"1\"/>";
        Write("Data/PortList.xml", xml + "</PORTLIST>");
    }
    // The reference site with another kind of line, as a site file.
    std::string SiteFile(const std::string& line) const {
        nlohmann::json site = nlohmann::json::parse(sim::kReferenceSite);
        site["line"] = line;
        const std::string name = "site-" + line + ".json";
        Write(name, site.dump());
        return Path(name);
    }
    void CopySampleSites() const {
        QFile::copy(QStringLiteral(TVS_SAMPLES_DIR "/ObjctsList.sdb"),
                    QString::fromStdString(Path("Data/ObjctsList.sdb")));
    }

private:
    QTemporaryDir dir_;
    QString old_;
};

// The captions of a menu's items, in order.
inline QStringList MenuTexts(const QMenu* menu) {
    QStringList texts;
    for (const QAction* a : menu->actions())
        texts << a->text();
    return texts;
}

// The window on a program folder, with scripted dialogs and fast port
// timings.
struct TWindowHarness {
    explicit TWindowHarness(TProgramFolder& folder) : folder(folder) {}

    TShellSetup Setup() {
        TShellSetup setup;
        setup.paths = TProgramPaths::ForExecutable(folder.Executable(), TSystemPathEnvironment{});
        setup.dialogs = &dialogs;
        setup.dataModule = &dataModule;
        setup.timings = TPortTimings{0, 0, 0, 0};
        setup.makeConnectionFrame = makeConnectionFrame;
        setup.makeDevListFrame = makeDevListFrame;
        setup.listDevices = listDevices;
        setup.keyring = keyring;
        return setup;
    }
    TForm1Orv2Main& Start() {
        form = std::make_unique<TForm1Orv2Main>(Setup());
        form->FormCreate();
        return *form;
    }
    template <class T> T* Find(const char* name) const {
        return form->findChild<T*>(QLatin1String(name));
    }
    // Waits for the deferred switch of frames.
    bool WaitFor(const std::function<bool()>& done) { return QTest::qWaitFor(done, 5000); }

    TProgramFolder& folder;
    TRecordedDialogs dialogs;
    TDataModule1 dataModule;
    TConnectionFrameFactory makeConnectionFrame;
    TDevListFrameFactory makeDevListFrame;
    // The machine's serial devices; the system's when not set.
    std::function<std::vector<TSerialDeviceInfo>()> listDevices;
    // The service password's keeper; the desktop keyring when null.
    IKeyring* keyring = nullptr;
    std::unique_ptr<TForm1Orv2Main> form;
};
