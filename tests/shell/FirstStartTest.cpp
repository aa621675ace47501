// SPDX-License-Identifier: GPL-3.0-or-later
// The first start of an installed program on an empty home: the operator is
// offered the sample sites and the simulated site on COM1, once, and no file
// of the user's is ever replaced.
#include "FirstStart.h"

#include "IniFile.h"
#include "SetEnabledCOM.h"
#include "ShellHarness.h"

#include <QMenu>
#include <QTreeView>

namespace {

// An installed program: its folder cannot be written, the user's folders
// are in the test's temporary folder.
class TInstalledEnvironment final : public IPathEnvironment {
public:
    // The environment keeps a reference to the home folder, so the folder must outlive it.
    explicit TInstalledEnvironment(const TProgramFolder& home) : home_(home) {}
    // Only the two XDG variables are answered, so the per-user config and data folders fall under
    // the test's folder.
    std::string Variable(const std::string& name) const override {
        if (name == "XDG_CONFIG_HOME") return home_.Path("config");
        if (name == "XDG_DATA_HOME") return home_.Path("share");
        return {};
    }
    std::string HomeFolder() const override { return home_.Path(""); }
    // No folder can be written and none counts as existing. As a result, the paths go per-user.
    bool IsWritableFolder(const std::string&) const override { return false; }
    bool IsFolder(const std::string&) const override { return false; }

private:
    const TProgramFolder& home_;
};

struct TInstalledStart {
    // `env` is declared before `paths`, so it is built before ForExecutable reads it.
    TInstalledStart() : paths(TProgramPaths::ForExecutable("/usr/bin/tvsupervisor", env)) {}

    // Each call builds a fresh harness on the same home. The first-start question is answered with
    // `acceptOffer`, and FormCreate runs the start with the installed paths.
    TForm1Orv2Main& Start(bool acceptOffer) {
        h = std::make_unique<TWindowHarness>(home);
        h->dialogs.confirmAnswer = acceptOffer;
        TShellSetup setup = h->Setup();
        setup.paths = paths;
        h->form = std::make_unique<TForm1Orv2Main>(std::move(setup));
        h->form->FormCreate();
        return *h->form;
    }
    // The program ends; its files are written as at every end.
    void Stop() { h.reset(); }
    // Reads the whole file as bytes. A file that is missing reads as an empty string.
    std::string Read(const std::string& path) const {
        std::ifstream in(path, std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        return text.str();
    }
    std::string SitesPath() const { return paths.DataFolder() + "/ObjctsList.sdb"; }

    TProgramFolder home;
    TInstalledEnvironment env{home};
    TProgramPaths paths;
    std::unique_ptr<TWindowHarness> h;
};

TEST(FirstStart, AcceptedOfferShowsTheSampleSitesAndTheSimulatedSiteOnCom1) {
    TInstalledStart s;
    // The program folder cannot be written, so the paths are per-user.
    ASSERT_TRUE(s.paths.PerUser());
    TForm1Orv2Main& form = s.Start(true);

    ASSERT_EQ(s.h->dialogs.questions.size(), 1u);
    // The question must contain the INI path.
    EXPECT_NE(s.h->dialogs.questions[0].find(s.paths.IniPath()), std::string::npos)
        << "the operator is told where the files go";
    EXPECT_EQ(MenuTexts(form.PopupMenuConnection()), QStringList({"COM1 RS485"}));
    EXPECT_EQ(s.h->Find<QTreeView>("TreeView1")->model()->rowCount(), 4);
    // The copied sites file must equal the sample byte for byte.
    EXPECT_EQ(s.Read(s.SitesPath()), s.Read(TVS_SAMPLES_DIR "/ObjctsList.sdb"));
    TEnCOMList ports(s.paths.PortListPath());
    // All 15 ports are listed, and only COM1 is marked.
    ASSERT_EQ(ports.Count(), 15) << "every port is there to be enabled";
    for (int i = 0; i < ports.Count(); ++i)
        EXPECT_EQ(ports.Mark(i), ports.Name(i) == "COM1" ? 1 : 0) << ports.Name(i);
    EXPECT_TRUE(s.h->dialogs.messages.empty()) << s.h->dialogs.messages.front();

    // Stopping writes the INI file. The second start finds it and does not ask, although it would
    // accept.
    s.Stop();
    s.Start(true);
    EXPECT_TRUE(s.h->dialogs.questions.empty()) << "asked on the first start only";
}

TEST(FirstStart, DeclinedOfferWritesNothingAndIsNotAskedAgain) {
    TInstalledStart s;
    TForm1Orv2Main& form = s.Start(false);
    EXPECT_EQ(s.h->dialogs.questions.size(), 1u);
    EXPECT_TRUE(form.PopupMenuConnection()->isEmpty());
    EXPECT_EQ(s.h->Find<QTreeView>("TreeView1")->model()->rowCount(), 0);
    // Declining leaves the port list unwritten.
    EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(s.paths.PortListPath())));

    s.Stop();
    TIniFile ini;
    ASSERT_TRUE(ini.Load(s.paths.IniPath())) << ini.Error();
    // The INI written at the end has no COM1 entry, yet its presence alone keeps the next start
    // from asking.
    EXPECT_EQ(ini.ReadString("PORTS", "COM1", "none"), "none");
    s.Start(true);
    EXPECT_TRUE(s.h->dialogs.questions.empty());
}

TEST(FirstStart, TheUsersOwnFilesAreKept) {
    TInstalledStart s;
    std::string error;
    // The folders are made by hand so a port list of the user's can be written before the first
    // start.
    ASSERT_TRUE(s.paths.MakeFolders(error)) << error;
    const std::string ownPorts = "<?xml version=\"1.0\" encoding=\"utf-8\"?><PORTLIST>"
                                 "<COM1 Type=\"boolean\" Value=\"0\"/>"
                                 "<COM2 Type=\"boolean\" Value=\"1\"/></PORTLIST>";
    std::ofstream(s.paths.PortListPath(), std::ios::binary) << ownPorts;

    const TFirstStart firstStart(s.paths);
    ASSERT_TRUE(firstStart.Due());
    // Prepare writes the sites text it is given but keeps the existing port list. Afterwards, Due
    // is false.
    ASSERT_TRUE(firstStart.Prepare("sites", error)) << error;
    EXPECT_EQ(s.Read(s.paths.PortListPath()), ownPorts);
    EXPECT_EQ(s.Read(s.SitesPath()), "sites");
    EXPECT_FALSE(firstStart.Due());

    // A sites directory brought from elsewhere is no first start either.
    std::filesystem::remove(s.paths.IniPath());
    // Without an INI file, the existing sites file alone makes Due false. Prepare still succeeds
    // but leaves that file as it is.
    ASSERT_FALSE(firstStart.Due());
    ASSERT_TRUE(firstStart.Prepare("other sites", error)) << error;
    EXPECT_EQ(s.Read(s.SitesPath()), "sites");
}

TEST(FirstStart, FailuresNameTheFile) {
    TInstalledStart s;
    std::string error;
    ASSERT_TRUE(s.paths.MakeFolders(error)) << error;
    std::filesystem::remove_all(s.paths.DataFolder());
    // A plain file stands where the Data folder belongs, so writing the sites file fails. The
    // error has to name that path.
    std::ofstream(s.paths.DataFolder()) << "a file where the Data folder belongs";
    EXPECT_FALSE(TFirstStart(s.paths).Prepare("sites", error));
    EXPECT_NE(error.find(s.SitesPath()), std::string::npos) << error;
}

TEST(FirstStart, AProgramBesideItsOwnFilesIsNotAsked) {
    TProgramFolder folder;
    // The harness's default paths place the files beside the program.
    TWindowHarness h(folder);
    h.Start();
    EXPECT_TRUE(h.dialogs.questions.empty());
    EXPECT_EQ(h.Find<QTreeView>("TreeView1")->model()->rowCount(), 0);
}

} // namespace
