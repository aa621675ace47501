// SPDX-License-Identifier: GPL-3.0-or-later
#include "ProgramPaths.h"

#include "IniFile.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <map>
#include <set>

namespace fs = std::filesystem;

namespace {

// Fake environment for path tests. Each query is answered from the public fields that the test
// fills in, so no real file system or process environment is touched.
class TFakeEnvironment final : public IPathEnvironment {
public:
    // Environment variables by name. A name that is not in the map reads as an empty string.
    std::map<std::string, std::string> variables;
    std::string home;
    // Folders that count as writable. They also count as existing folders.
    std::set<std::string> writable;
    // Folders that exist but are not writable, such as a shared data folder.
    std::set<std::string> folders;

    // An unset variable and one set to an empty string both come back as an empty string, so the
    // code under test cannot tell them apart.
    std::string Variable(const std::string& name) const override {
        const auto it = variables.find(name);
        return it == variables.end() ? std::string() : it->second;
    }
    std::string HomeFolder() const override { return home; }
    bool IsWritableFolder(const std::string& path) const override {
        return writable.count(path) != 0;
    }
    bool IsFolder(const std::string& path) const override {
        // A writable folder also counts as a folder, so a test that marks a folder writable need
        // not list it twice.
        return folders.count(path) != 0 || writable.count(path) != 0;
    }
};

// Expected result for one case. The strings are compared exactly with what TProgramPaths returns.
struct TLayout {
    std::string ini, data, portList, parameters, attributes;
    bool perUser;
};

// One row of the table: the executable path, whether its folder is writable, the variables, the
// home folder, and the expected layout.
struct TPathCase {
    const char* executable;
    bool writable;
    std::map<std::string, std::string> variables;
    std::string home;
    TLayout expected;
};

// Layout with everything beside the program. The data folder is expected as the bare name Data,
// while the port list is expected under folder/Data.
TLayout Beside(const std::string& folder, const std::string& ini) {
    return {folder + "/" + ini,      "Data", folder + "/Data/PortList.xml", folder + "/Parameters",
            folder + "/Atttributes", false};
}

// Per-user layout. The INI goes under config/name, and the data, parameters and attributes go
// under data/name. For example, config "/cfg", data "/share" and name "prog" give
// "/cfg/prog/prog.INI" and "/share/prog/Data".
TLayout PerUser(const std::string& config, const std::string& data, const std::string& name,
                const std::string& ini) {
    const std::string root = data + "/" + name;
    return {config + "/" + name + "/" + ini, root + "/Data",
            root + "/Data/PortList.xml",     root + "/Parameters",
            root + "/Atttributes",           true};
}

TEST(ProgramPaths, LayoutBesideTheProgramOrInTheUsersFolders) {
    const std::string home = "/home/op";
    // Only the last extension gives way to INI: "prog.tar.gz" becomes "prog.tar.INI" and "prog."
    // becomes "prog.INI". A leading-dot name such as ".prog" is kept whole. A relative
    // XDG_CONFIG_HOME ("cfg") is passed over for home/.config. With no home, absolute XDG folders
    // still give a per-user layout. Missing XDG_DATA_HOME with no home, or a relative home, falls
    // back to beside the program.
    const TPathCase cases[] = {
        {"/opt/tvs/tvsupervisor", true, {}, home, Beside("/opt/tvs", "tvsupervisor.INI")},
        {"/x/prog.bin", true, {}, home, Beside("/x", "prog.INI")},
        {"/x/prog.tar.gz", true, {}, home, Beside("/x", "prog.tar.INI")},
        {"/srv/tvs.d/prog", true, {}, home, Beside("/srv/tvs.d", "prog.INI")},
        {"/x/prog.", true, {}, home, Beside("/x", "prog.INI")},
        {"/x/.prog", true, {}, home, Beside("/x", ".prog.INI")},
        {"/opt/./tvs/bin/../tvsupervisor", true, {}, home, Beside("/opt/tvs", "tvsupervisor.INI")},
        // Installed: not writable beside the program.
        {"/usr/bin/tvsupervisor",
         false,
         {},
         home,
         PerUser(home + "/.config", home + "/.local/share", "tvsupervisor", "tvsupervisor.INI")},
        {"/usr/lib/tvs.d/prog.bin",
         false,
         {{"XDG_CONFIG_HOME", "/cfg"}, {"XDG_DATA_HOME", "/share"}},
         home,
         PerUser("/cfg", "/share", "prog", "prog.INI")},
        {"/usr/bin/prog",
         false,
         {{"XDG_CONFIG_HOME", "cfg"}, {"XDG_DATA_HOME", "/share"}},
         home,
         PerUser(home + "/.config", "/share", "prog", "prog.INI")},
        {"/usr/bin/prog",
         false,
         {{"XDG_CONFIG_HOME", "/cfg"}, {"XDG_DATA_HOME", "/share"}},
         "",
         PerUser("/cfg", "/share", "prog", "prog.INI")},
        // Nowhere else to go: the writers report their failures.
        {"/usr/bin/prog", false, {{"XDG_CONFIG_HOME", "/cfg"}}, "", Beside("/usr/bin", "prog.INI")},
        {"/usr/bin/prog", false, {}, "relative/home", Beside("/usr/bin", "prog.INI")},
    };
    for (const auto& c : cases) {
        TFakeEnvironment env;
        env.variables = c.variables;
        env.home = c.home;
        if (c.writable)
            env.writable.insert(fs::path(c.executable).lexically_normal().parent_path());
        // ForExecutable reads the environment only through the interface, so each case sees
        // exactly the fake state built above.
        const TProgramPaths paths = TProgramPaths::ForExecutable(c.executable, env);
        const TLayout& e = c.expected;
        SCOPED_TRACE(c.executable);
        // The program folder is always reported normalized, whichever layout is chosen.
        EXPECT_EQ(paths.ProgramFolder(), fs::path(c.executable).lexically_normal().parent_path());
        EXPECT_EQ(paths.IniPath(), e.ini);
        EXPECT_EQ(paths.DataFolder(), e.data);
        EXPECT_EQ(paths.PortListPath(), e.portList);
        EXPECT_EQ(paths.ParametersFolder(), e.parameters);
        EXPECT_EQ(paths.AttributesFolder(), e.attributes);
        EXPECT_EQ(paths.PerUser(), e.perUser);
    }
}

// Root may write in /usr/bin; an installed program still keeps each user's
// files in the user's folders. Its shared data folder tells it is installed.
TEST(ProgramPaths, InstalledProgramUsesTheUsersFoldersEvenWhereItCouldWrite) {
    struct TCase {
        const char* executable;
        const char* shared;
        bool perUser;
    };
    // A program counts as installed only when it sits in a folder named bin and a share/<program
    // name> folder exists beside that bin. "/work/build/share" lacks the program name, and
    // "/opt/tvs/tvsupervisor" is not in bin, so both stay beside the program.
    const TCase cases[] = {
        {"/usr/bin/tvsupervisor", "/usr/share/tvsupervisor", true},
        {"/opt/tvs/bin/tvsupervisor", "/opt/tvs/share/tvsupervisor", true},
        // Another program's data, or a build folder named bin: beside.
        {"/usr/bin/tvsupervisor", "/usr/share/other", false},
        {"/work/build/bin/tvsupervisor", "/work/build/share", false},
        {"/opt/tvs/tvsupervisor", "/opt/share/tvsupervisor", false},
    };
    for (const auto& c : cases) {
        TFakeEnvironment env;
        env.home = "/root";
        // Every case marks the program's folder writable, so only the shared folder decides the
        // layout.
        env.writable.insert(fs::path(c.executable).parent_path());
        env.folders.insert(c.shared);
        const TProgramPaths paths = TProgramPaths::ForExecutable(c.executable, env);
        SCOPED_TRACE(c.executable + std::string(" with ") + c.shared);
        EXPECT_EQ(paths.PerUser(), c.perUser);
        if (c.perUser) {
            // No XDG variables are set, so the config root is home/.config, which gives
            // "/root/.config/...".
            EXPECT_EQ(paths.IniPath(), "/root/.config/tvsupervisor/tvsupervisor.INI");
        }
    }
}

// The home folder stays empty here, which does not matter because the folder beside the program is
// writable.
TEST(ProgramPaths, RelativeExecutableIsTakenFromTheWorkingDirectory) {
    TFakeEnvironment env;
    const fs::path cwd = fs::current_path();
    // The writable folder has to be the absolute one, since the relative path is resolved against
    // the working directory before the check.
    env.writable.insert((cwd / "bin").string());
    const TProgramPaths paths = TProgramPaths::ForExecutable("bin/tvs", env);
    EXPECT_EQ(paths.ProgramFolder(), (cwd / "bin").string());
    EXPECT_EQ(paths.IniPath(), (cwd / "bin" / "tvs.INI").string());
}

TEST(ProgramPaths, MakeFoldersPreparesThePerUserLayout) {
    QTemporaryDir dir;
    const fs::path root = dir.path().toStdString();
    TFakeEnvironment env;
    env.home = (root / "home").string();
    // With nothing writable and a home inside the temporary folder, the layout is per-user and
    // every folder it names lies inside that temporary folder.
    const TProgramPaths paths = TProgramPaths::ForExecutable("/usr/bin/tvs", env);
    ASSERT_TRUE(paths.PerUser());

    std::string error;
    ASSERT_TRUE(paths.MakeFolders(error)) << error;
    for (const auto& folder :
         {paths.DataFolder(), paths.ParametersFolder(), paths.AttributesFolder()})
        EXPECT_TRUE(fs::is_directory(folder)) << folder;
    TIniFile ini;
    ini.WriteString("DIALING", "DialUsing", "P");
    // Saving the INI at IniPath has to succeed once MakeFolders has run.
    EXPECT_TRUE(ini.Save(paths.IniPath())) << ini.Error();
    // A second call on folders that already exist must report success.
    EXPECT_TRUE(paths.MakeFolders(error)) << "folders that exist are fine: " << error;
}

TEST(ProgramPaths, MakeFoldersNamesTheFolderItCannotMake) {
    QTemporaryDir dir;
    const fs::path root = dir.path().toStdString();
    // A regular file takes the place where the config folder would go, so the folder for the
    // program under it cannot be created.
    std::ofstream(root / "cfg") << "a file where the config folder belongs";
    TFakeEnvironment env;
    env.variables = {{"XDG_CONFIG_HOME", (root / "cfg").string()},
                     {"XDG_DATA_HOME", (root / "share").string()}};
    const TProgramPaths paths = TProgramPaths::ForExecutable("/usr/bin/tvs", env);
    std::string error;
    EXPECT_FALSE(paths.MakeFolders(error));
    // The error has to name the exact folder that failed, root/cfg/tvs, and not just report a
    // failure.
    EXPECT_NE(error.find((root / "cfg" / "tvs").string()), std::string::npos) << error;
}

TEST(ProgramPaths, SystemEnvironmentSeesWritableFoldersAndTheProgramFile) {
    QTemporaryDir dir;
    const fs::path root = dir.path().toStdString();
    std::ofstream(root / "file") << "x";
    // Real environment, checked against a real temporary folder and file.
    const TSystemPathEnvironment env;
    EXPECT_TRUE(env.IsWritableFolder(root.string()));
    EXPECT_FALSE(env.IsWritableFolder((root / "file").string())) << "a file is no folder";
    EXPECT_FALSE(env.IsWritableFolder((root / "missing").string()));
    EXPECT_TRUE(env.IsFolder(root.string()));
    EXPECT_FALSE(env.IsFolder((root / "file").string()));
    EXPECT_FALSE(env.HomeFolder().empty());

    // QCoreApplication::applicationFilePath needs the application object, which the test main
    // creates before any test runs.
    EXPECT_EQ(ExecutablePath(), QCoreApplication::applicationFilePath().toStdString());
}

} // namespace
