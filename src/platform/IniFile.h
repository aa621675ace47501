// SPDX-License-Identifier: GPL-3.0-or-later
// The program's INI file: integers, texts and booleans by section and key.
// Over SimpleIni, which keeps the order of sections and keys and compares
// names without regard to case, as INI files edited by hand expect.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

class TIniStore;

class TIniFile {
public:
    TIniFile();
    ~TIniFile();
    TIniFile(const TIniFile&) = delete;
    TIniFile& operator=(const TIniFile&) = delete;

    // Reads the file; a missing file is an empty one. False (with the
    // reason in Error(), which names the file) when the file exists but
    // cannot be read, or holds a line that is not understood.
    bool Load(const std::string& path);
    // Takes the text of a file; the bytes are 8-bit texts, never converted.
    // A line that is neither a [section], key=value, a comment nor blank
    // makes it false, with "line N is not understood: ..." in Error(); the
    // lines that were understood are loaded all the same.
    bool LoadText(const std::string& text);
    // Writes the keys changed since the file was loaded or last saved, and
    // only those, into the file as it is now on disk: the file is read
    // again, so that what another program or a person changed in it while
    // this one ran stays. The read, change and write run under a lock on
    // the file's folder, and the write goes to a temporary file beside the
    // target that is renamed over it, so a crash never leaves half a file.
    // Nothing changed: nothing written. A file on disk that cannot be read
    // or holds a line that is not understood is left as it is and makes it
    // false, since rewriting it would lose that line.
    bool Save(const std::string& path);
    const std::string& Error() const { return error_; }

    std::string ReadString(const std::string& section, const std::string& key,
                           const std::string& def) const;
    // A value that is not a whole number in range reads as `def`.
    long ReadInteger(const std::string& section, const std::string& key, long def) const;
    // "1"/"0" as the profile functions write them; "true"/"false" too.
    bool ReadBool(const std::string& section, const std::string& key, bool def) const;
    // A write of the value a key already holds changes nothing and is not
    // saved, so that it cannot undo an edit made to the file meanwhile.
    void WriteString(const std::string& section, const std::string& key, const std::string& value);
    void WriteInteger(const std::string& section, const std::string& key, long value);
    void WriteBool(const std::string& section, const std::string& key, bool value);
    // Removes the key; a section left empty stays.
    void DeleteKey(const std::string& section, const std::string& key);
    // The keys of a section in file order.
    std::vector<std::string> Keys(const std::string& section) const;

private:
    // One change for Save: a key set to a value, or removed (no value).
    struct TChange {
        std::string section, key;
        std::optional<std::string> value;
    };

    std::unique_ptr<TIniStore> ini_;
    std::string error_;
    std::vector<TChange> changes_;
};
