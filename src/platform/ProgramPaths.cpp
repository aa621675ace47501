// SPDX-License-Identifier: GPL-3.0-or-later
#include "ProgramPaths.h"

#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <pwd.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Each of these names is joined under the program's folder or under the per-user data folder,
// depending on the layout ForExecutable picks.
constexpr const char* kDataFolderName = "Data";
constexpr const char* kPortListName = "PortList.xml";
constexpr const char* kParametersFolderName = "Parameters";
constexpr const char* kAttributesFolderName = "Atttributes";

// An XDG variable counts only when it holds an absolute path; the XDG rules
// say a relative one is to be ignored, and it would otherwise depend on the
// working directory.
std::string XdgFolder(const IPathEnvironment& env, const char* variable, const char* homeRelative) {
    // A set variable wins only when it is absolute; otherwise the home folder plus `homeRelative`
    // is used. For example, with XDG_CONFIG_HOME unset and a home of /home/u, this gives
    // /home/u/.config. An empty result tells ForExecutable to keep the layout beside the program.
    const std::string value = env.Variable(variable);
    if (!value.empty() && fs::path(value).is_absolute()) return value;
    const std::string home = env.HomeFolder();
    if (home.empty() || !fs::path(home).is_absolute()) return {};
    return (fs::path(home) / homeRelative).string();
}

} // namespace

std::string TSystemPathEnvironment::Variable(const std::string& name) const {
    const char* value = std::getenv(name.c_str());
    return value ? std::string(value) : std::string();
}

std::string TSystemPathEnvironment::HomeFolder() const {
    const std::string home = Variable("HOME");
    if (!home.empty()) return home;
    // sysconf returns -1 when the system sets no limit, and then a 16384-byte buffer is used.
    long size = sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
    passwd entry{};
    passwd* found = nullptr;
    // getpwuid_r returns nonzero on an error and leaves `found` null when the account has no
    // entry; both cases give an empty home folder.
    if (getpwuid_r(geteuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || !found ||
        !found->pw_dir)
        return {};
    return found->pw_dir;
}

bool TSystemPathEnvironment::IsWritableFolder(const std::string& path) const {
    struct stat st {};
    // stat follows symlinks, so a link to a folder counts as a folder.
    if (stat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
    // Creating a file needs write and search permission on the folder, for
    // the effective user the files will belong to.
    return faccessat(AT_FDCWD, path.c_str(), W_OK | X_OK, AT_EACCESS) == 0;
}

bool TSystemPathEnvironment::IsFolder(const std::string& path) const {
    // The error_code overload makes a missing or unreadable path give false instead of throwing.
    std::error_code ec;
    return fs::is_directory(path, ec);
}

TProgramPaths TProgramPaths::ForExecutable(const std::string& executablePath,
                                           const IPathEnvironment& env) {
    std::error_code ec;
    // The path is made absolute against the working directory, or kept as given if that fails.
    // lexically_normal then drops "." and ".." as text only, without touching the file system:
    // /opt/x/bin/../bin/prog becomes /opt/x/bin/prog.
    fs::path program = fs::absolute(executablePath, ec);
    if (ec) program = executablePath;
    program = program.lexically_normal();

    // replace_extension looks at the file name only, so dots in folder names
    // stay; a leading dot marks a hidden file, not an extension.
    fs::path ini = program.filename();
    // For example, "prog" becomes "prog.INI" and "prog.bin" also becomes "prog.INI".
    ini.replace_extension(".INI");

    TProgramPaths paths;
    const fs::path folder = program.parent_path();
    paths.programFolder_ = folder.string();

    const std::string configHome = XdgFolder(env, "XDG_CONFIG_HOME", ".config");
    const std::string dataHome = XdgFolder(env, "XDG_DATA_HOME", ".local/share");
    // The stem names both the per-user subfolders and the PREFIX/share check. For /usr/bin/tool it
    // is "tool".
    const std::string name = program.stem().string();
    // A writable folder still counts as installed in the PREFIX/bin case. For example,
    // /usr/local/bin/tool with /usr/local/share/tool present is per-user even when root runs it.
    const bool installed = !env.IsWritableFolder(paths.programFolder_) ||
                           (folder.filename() == "bin" &&
                            env.IsFolder((folder.parent_path() / "share" / name).string()));
    // Both XDG folders are needed; if either one is empty, everything stays beside the program.
    paths.perUser_ = installed && !configHome.empty() && !dataHome.empty();

    if (paths.perUser_) {
        const fs::path data = fs::path(dataHome) / name;
        // For example, this gives /home/u/.config/tool/tool.INI, with the data under
        // /home/u/.local/share/tool.
        paths.iniPath_ = (fs::path(configHome) / name / ini).string();
        paths.dataFolder_ = (data / kDataFolderName).string();
        paths.portListPath_ = (data / kDataFolderName / kPortListName).string();
        paths.parametersFolder_ = (data / kParametersFolderName).string();
        paths.attributesFolder_ = (data / kAttributesFolderName).string();
    } else {
        paths.iniPath_ = (folder / ini).string();
        // This stays relative, so the table files follow the working directory, while the port
        // list below is pinned to the program's folder.
        paths.dataFolder_ = kDataFolderName;
        paths.portListPath_ = (folder / kDataFolderName / kPortListName).string();
        paths.parametersFolder_ = (folder / kParametersFolderName).string();
        paths.attributesFolder_ = (folder / kAttributesFolderName).string();
    }
    return paths;
}

bool TProgramPaths::MakeFolders(std::string& error) const {
    // In the layout beside the program, the INI file's folder is the program folder and
    // dataFolder_ is relative, so "Data" is made under the working directory.
    const fs::path folders[] = {
        fs::path(iniPath_).parent_path(),
        dataFolder_,
        fs::path(portListPath_).parent_path(),
        parametersFolder_,
        attributesFolder_,
    };
    for (const auto& folder : folders) {
        std::error_code ec;
        // is_directory is checked again, so that a non-folder at the path fails. `ec` is shared,
        // so the message comes from whichever call set it, and a clear `ec` means a file stands
        // there. The loop stops at the first failure and keeps the folders already made.
        fs::create_directories(folder, ec);
        if (ec || !fs::is_directory(folder, ec)) {
            error = folder.string() + ": the folder cannot be made (" +
                    (ec ? ec.message() : std::string("a file is in its place")) + ")";
            return false;
        }
    }
    return true;
}

std::string ExecutablePath() {
    std::error_code ec;
    // On Linux, /proc/self/exe links to the absolute path of the running binary.
    const fs::path path = fs::read_symlink("/proc/self/exe", ec);
    return ec ? std::string() : path.string();
}
