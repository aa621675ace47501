// SPDX-License-Identifier: GPL-3.0-or-later
#include "IniFile.h"

#include <SimpleIni.h>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string_view>
#include <sys/file.h>
#include <unistd.h>

class TIniStore {
public:
    // All three SimpleIni flags off: text kept as 8-bit bytes, one value per key, no multi-line
    // values.
    TIniStore() : ini(false, false, false) {}
    CSimpleIniA ini;
};

TIniFile::TIniFile() : ini_(std::make_unique<TIniStore>()) {}
TIniFile::~TIniFile() = default;

namespace {
// The file's text; a missing file is an empty one. False with the reason
// when it exists but cannot be read.
bool ReadFileText(const std::string& path, std::string& text, std::string& error) {
    text.clear();
    std::error_code ec;
    const auto status = std::filesystem::status(path, ec);
    // A status that cannot be read for another reason, such as a denied folder, gives no regular
    // type and falls to the next branch.
    if (status.type() == std::filesystem::file_type::not_found) return true;
    if (status.type() != std::filesystem::file_type::regular) {
        error = path + ": not a readable file";
        return false;
    }
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = path + ": " + std::strerror(errno);
        return false;
    }
    std::ostringstream read;
    read << in.rdbuf();
    // Only a hard read error counts; an empty file yields empty text and true.
    if (in.bad()) {
        error = path + ": read error";
        return false;
    }
    text = read.str();
    return true;
}

// Holds an exclusive lock on a folder while it lives: the savers of the
// files in it take turns, each reading the file the last one wrote. The
// folder rather than the file is locked, since the file is replaced.
class TFolderLock {
public:
    explicit TFolderLock(const std::string& file) {
        std::filesystem::path folder = std::filesystem::path(file).parent_path();
        // A bare file name has an empty parent, so the current folder is locked.
        if (folder.empty()) folder = ".";
        fd_ = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        // Without the folder the write fails and says so; no lock needed.
        if (fd_ >= 0) {
            // Retried only when a signal interrupts; any other failure goes on without the lock.
            while (::flock(fd_, LOCK_EX) != 0 && errno == EINTR) {
            }
        }
    }
    // Closing the descriptor releases the flock.
    ~TFolderLock() {
        if (fd_ >= 0) ::close(fd_);
    }
    TFolderLock(const TFolderLock&) = delete;
    TFolderLock& operator=(const TFolderLock&) = delete;

private:
    int fd_ = -1;
};
} // namespace

bool TIniFile::Load(const std::string& path) {
    error_.clear();
    std::string text;
    if (!ReadFileText(path, text, error_)) return false;
    // LoadText's message names no file, so the path is put in front here.
    if (LoadText(text)) return true;
    error_ = path + ": " + error_;
    return false;
}

namespace {
// A section header, "key=value", a comment or a blank line; anything else
// would be dropped without a word, leaving every key in it at its default.
bool LineIsUnderstood(std::string_view line) {
    // Spaces, tabs and the CR of CRLF files are trimmed before the line is judged.
    const auto first = line.find_first_not_of(" \t\r");
    if (first == std::string_view::npos) return true;
    const auto last = line.find_last_not_of(" \t\r");
    line = line.substr(first, last - first + 1);
    if (line[0] == ';' || line[0] == '#') return true;
    // "[Main" is not understood; "[Main]" is.
    if (line[0] == '[') return line.back() == ']';
    const auto eq = line.find('=');
    // "=5" has no key and is refused; "Port=" with an empty value is understood.
    return eq != std::string_view::npos && eq > 0;
}

// The first line that is not understood, as "line N is not understood: TEXT".
std::string FirstUnderstoodError(const std::string& text) {
    std::string_view rest(text);
    if (rest.substr(0, 3) == "\xEF\xBB\xBF") rest.remove_prefix(3);
    for (int number = 1; !rest.empty(); ++number) {
        const auto end = rest.find('\n');
        const std::string_view line = rest.substr(0, end);
        if (!LineIsUnderstood(line)) {
            // At most 60 bytes, control characters shown as '?', so the message stays one
            // printable line.
            std::string shown(line.substr(0, 60));
            for (char& c : shown)
                if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
            return "line " + std::to_string(number) + " is not understood: \"" + shown + "\"";
        }
        // A last line without a newline ends here; text ending in "\n" ends when rest becomes
        // empty.
        if (end == std::string_view::npos) break;
        rest.remove_prefix(end + 1);
    }
    return {};
}
} // namespace

bool TIniFile::LoadText(const std::string& text) {
    error_.clear();
    changes_.clear();
    // Reset drops what an earlier load held, and clearing changes_ keeps Save from writing
    // anything from before.
    ini_->ini.Reset();
    if (ini_->ini.LoadData(text.data(), text.size()) < 0) {
        error_ = "the INI text could not be read";
        return false;
    }
    // What was understood stays loaded; the caller learns of the rest.
    error_ = FirstUnderstoodError(text);
    return error_.empty();
}

bool TIniFile::Save(const std::string& path) {
    error_.clear();
    // With no changes even a missing file is not created.
    if (changes_.empty()) return true;
    // Held until return, so the read, the merge and the rename all happen under it.
    const TFolderLock lock(path);
    std::string now;
    if (!ReadFileText(path, now, error_)) return false;
    // Checked on the disk text because SimpleIni would drop such a line, and the rewrite would
    // lose it.
    if (const std::string notUnderstood = FirstUnderstoodError(now); !notUnderstood.empty()) {
        error_ = path + ": " + notUnderstood + "; the file is left as it is";
        return false;
    }
    TIniStore disk;
    if (disk.ini.LoadData(now.data(), now.size()) < 0) {
        error_ = path + ": the INI text could not be read";
        return false;
    }
    // Replayed in the order made: a set followed by a delete of the same key leaves it deleted.
    for (const TChange& c : changes_) {
        if (c.value)
            disk.ini.SetValue(c.section.c_str(), c.key.c_str(), c.value->c_str());
        else
            disk.ini.Delete(c.section.c_str(), c.key.c_str());
    }
    std::string text;
    if (disk.ini.Save(text) < 0) {
        error_ = "the INI text could not be built";
        return false;
    }
    // Beside the target, so the rename stays on one filesystem and replaces the file in one step.
    const std::string temp = path + ".tmp";
    {
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        out.write(text.data(), static_cast<std::streamsize>(text.size()));
        out.flush();
        if (!out) {
            error_ = temp + ": write failed";
            std::remove(temp.c_str());
            return false;
        }
    }
    if (std::rename(temp.c_str(), path.c_str()) != 0) {
        error_ = path + ": " + std::strerror(errno);
        std::remove(temp.c_str());
        return false;
    }
    // Kept on every failure above, so a later Save can try them again.
    changes_.clear();
    return true;
}

std::string TIniFile::ReadString(const std::string& section, const std::string& key,
                                 const std::string& def) const {
    // The null default tells a missing key from an empty value: "Port=" returns "" rather than
    // def.
    const char* v = ini_->ini.GetValue(section.c_str(), key.c_str(), nullptr);
    return v ? std::string(v) : def;
}

long TIniFile::ReadInteger(const std::string& section, const std::string& key, long def) const {
    const std::string text = ReadString(section, key, {});
    long value = 0;
    const char* first = text.data();
    const char* last = text.data() + text.size();
    // from_chars takes no plus sign, so "+12" reads as 12 after skipping it.
    if (first != last && *first == '+') ++first;
    const auto [ptr, ec] = std::from_chars(first, last, value);
    // "", "+", "12 ", "0x1F" and values beyond long all return def.
    if (ec != std::errc() || ptr != last || first == last) return def;
    return value;
}

bool TIniFile::ReadBool(const std::string& section, const std::string& key, bool def) const {
    const std::string text = ReadString(section, key, {});
    // Other spellings such as "yes" or "TrUe" return def.
    if (text == "1" || text == "true" || text == "TRUE" || text == "True") return true;
    if (text == "0" || text == "false" || text == "FALSE" || text == "False") return false;
    return def;
}

void TIniFile::WriteString(const std::string& section, const std::string& key,
                           const std::string& value) {
    const char* held = ini_->ini.GetValue(section.c_str(), key.c_str(), nullptr);
    // A missing key written with "" is still recorded, since held is null.
    if (held && value == held) return;
    ini_->ini.SetValue(section.c_str(), key.c_str(), value.c_str());
    changes_.push_back({section, key, value});
}

void TIniFile::WriteInteger(const std::string& section, const std::string& key, long value) {
    WriteString(section, key, std::to_string(value));
}

void TIniFile::WriteBool(const std::string& section, const std::string& key, bool value) {
    WriteString(section, key, value ? "1" : "0");
}

void TIniFile::DeleteKey(const std::string& section, const std::string& key) {
    // Deleting a key that is not there records nothing for Save.
    if (!ini_->ini.GetValue(section.c_str(), key.c_str(), nullptr)) return;
    ini_->ini.Delete(section.c_str(), key.c_str());
    changes_.push_back({section, key, std::nullopt});
}

std::vector<std::string> TIniFile::Keys(const std::string& section) const {
    CSimpleIniA::TNamesDepend keys;
    ini_->ini.GetAllKeys(section.c_str(), keys);
    // GetAllKeys does not keep file order; LoadOrder sorts by the order entries were loaded or
    // added.
    keys.sort(CSimpleIniA::Entry::LoadOrder());
    std::vector<std::string> out;
    for (const auto& k : keys)
        out.emplace_back(k.pItem);
    return out;
}
