// SPDX-License-Identifier: GPL-3.0-or-later
// A table and its file: opening, saving through a temporary file with the
// backup kept beside it, and setting an unusable file aside. Here rather
// than in SDB.cpp because the file is the table's stream form, so this sits
// above both the table and its format.
#include "SDB.h"
#include "SdbFormat.h"

#include <memory>
#include <string>

namespace {

std::string DirectoryOf(const std::string& path) {
    const auto slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string NamePartOf(const std::string& path) {
    const auto slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// "dir/name.sdb" -> "dir/name.~sdb"; a name without extension gets ".~".
std::string BackupPathOf(const std::string& path) {
    const auto slash = path.find_last_of('/');
    const auto dot = path.find_last_of('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return path + ".~";
    return path.substr(0, dot + 1) + "~" + path.substr(dot + 1);
}

class TFileSink : public sdbformat::Sink {
public:
    explicit TFileSink(TWritableFile& file) : file_(file) {}
    void Put(const std::uint8_t* data, std::size_t n) override { file_.Append(data, n); }

private:
    TWritableFile& file_;
};

void RemoveQuietly(TFileEnv& env, const std::string& path) {
    try {
        env.Remove(path);
    } catch (const ESDBError&) {
        // Only a leftover temporary file is at stake; the error that brought
        // us here is the one worth reporting.
    }
}

// Writes `target` through a temporary file beside it that is flushed to disk
// before it replaces the target, so the target is always either the old file
// or the new one, whole. `beforeReplace` runs once the new bytes are safe and
// just before the rename; `undoBeforeReplace` when the rename then fails.
template <class Write, class Before, class Undo>
void ReplaceFile(TFileEnv& env, const std::string& target, Write write, Before beforeReplace,
                 Undo undoBeforeReplace) {
    std::string temp;
    std::unique_ptr<TWritableFile> file;
    auto dropTemp = [&] {
        file.reset();
        if (!temp.empty()) RemoveQuietly(env, temp);
    };
    try {
        file = env.CreateTemp(target, temp);
        TFileSink sink(*file);
        sdbformat::Writer w(sink);
        write(w);
        w.Flush();
        file->Sync();
        file->Close();
        file.reset();
    } catch (const ESDBError& e) {
        dropTemp();
        throw e.WithPath(target);
    } catch (...) {
        dropTemp();
        throw;
    }
    bool before = false;
    try {
        beforeReplace();
        before = true;
        env.Rename(temp, target);
    } catch (...) {
        if (before) {
            try {
                undoBeforeReplace();
            } catch (const ESDBError&) {
                // A surplus backup is harmless; the old file is untouched.
            }
        }
        dropTemp();
        try {
            throw;
        } catch (const ESDBError& e) {
            throw e.WithPath(target);
        }
    }
    try {
        env.SyncDir(DirectoryOf(target));
    } catch (const ESDBError&) {
        // The rename is done; a directory that cannot be synced (some file
        // systems refuse) leaves the new file in place all the same.
    }
}

} // namespace

void TSDBase::WriteToFile(TSavedStamp stamp) {
    if (FileName.empty()) throw ESDBError(ESDBError::Kind::Io, "the table has no file name");
    const double saved = Saved;
    try {
        ReplaceFile(
            *env_, FileName, [&](sdbformat::Writer& w) { TSdbFormat::WriteTable(*this, w, stamp); },
            [] {}, [] {});
    } catch (...) {
        Saved = saved;
        Modified = true;
        throw;
    }
}

void TSDBase::Save() {
    if (FileName.empty() || !Modified) return;
    const std::string oldBackupName = BackupName;
    const std::int32_t oldSaveCount = SaveCount;
    const double oldSaved = Saved;
    const bool makeBackup = SaveCount != 0;
    BackupName = makeBackup ? BackupPathOf(FileName) : std::string();
    ++SaveCount;
    bool linked = false;
    try {
        ReplaceFile(
            *env_, FileName,
            [&](sdbformat::Writer& w) { TSdbFormat::WriteTable(*this, w, TSavedStamp::Now); },
            [&] {
                // The old file gets its backup name only while no backup
                // exists; it stays under its own name until the new one
                // replaces it, so no moment is without a whole file.
                if (makeBackup && env_->FileSize(FileName) >= 0)
                    linked = env_->LinkNoReplace(FileName, BackupName);
            },
            [&] {
                if (linked) env_->Remove(BackupName);
            });
    } catch (...) {
        BackupName = oldBackupName;
        SaveCount = oldSaveCount;
        Saved = oldSaved;
        Modified = true;
        throw;
    }
}

void TSDBase::SaveCopyTo(const std::string& path, TSavedStamp stamp) {
    const std::string fileName = FileName, backupName = BackupName;
    const std::int32_t saveCount = SaveCount;
    BackupName.clear();
    SaveCount = 0;
    FileName = path;
    try {
        WriteToFile(stamp);
    } catch (...) {
        FileName = fileName;
        BackupName = backupName;
        SaveCount = saveCount;
        throw;
    }
    FileName = fileName;
    BackupName = backupName;
    SaveCount = saveCount;
}

bool TSDBase::ReadFile(const std::string& path) {
    try {
        if (env_->FileSize(path) <= 0) return false;
        const std::shared_ptr<const TBuffer> buffer = env_->ReadAll(path);
        if (buffer->size() == 0) return false;
        sdbformat::Reader r(buffer->data(), buffer->size(), 0, buffer);
        return TSdbFormat::ReadWhole(*this, r, true);
    } catch (const ESDBError& e) {
        throw e.WithPath(path);
    }
}

bool TSDBase::Open(const std::string& path) {
    Save();
    return ReadFile(path.empty() ? FileName : path);
}

bool TSDBase::LoadFromFile(const std::string& path) {
    return ReadFile(path);
}

std::string SetAsideFile(TFileEnv& env, const std::string& path) {
    for (int n = 1; n <= 1000; ++n) {
        std::string aside = path + (n == 1 ? std::string(".bad") : ".bad" + std::to_string(n));
        if (env.RenameNoReplace(path, aside)) return aside;
    }
    throw ESDBError(ESDBError::Kind::Io,
                    "cannot move the unusable file aside: too many earlier ones", -1, path);
}

std::unique_ptr<TSDBase> ReadTableFile(const std::string& path, const TFieldNames& names,
                                       TFileEnv* env) {
    if (!env) env = TFileEnv::Posix();
    if (env->FileSize(path) <= 0) return nullptr;
    auto table = std::make_unique<TSDBase>();
    table->SetEnv(env);
    if (!table->LoadFromFile(path))
        throw ESDBError(ESDBError::Kind::Corrupt,
                        "it is not a table file (its signature is not SSDB.)", -1, path);
    if (!table->HasFields(names))
        throw ESDBError(ESDBError::Kind::Corrupt, "its table has other fields than this one needs",
                        -1, path);
    return table;
}

std::unique_ptr<TSDBase> OpenTable(const std::string& path, const TFieldNames& names,
                                   const TFieldTypes& types, TOpenReport* report, TFileEnv* env) {
    if (!env) env = TFileEnv::Posix();
    if (report) *report = TOpenReport{};
    std::unique_ptr<TSDBase> table;
    try {
        table = ReadTableFile(path, names, env);
    } catch (const ESDBError& e) {
        if (e.kind() == ESDBError::Kind::Io) throw;
        const std::string aside = SetAsideFile(*env, path);
        if (report) {
            report->setAside = true;
            report->setAsidePath = aside;
            report->reason = e.offset() >= 0 ? e.reason() + " at byte " + std::to_string(e.offset())
                                             : e.reason();
        }
    }
    if (!table) {
        table = CreateTable(names, types);
        table->SetEnv(env);
        table->TableName = NamePartOf(path);
    }
    table->FileName = path;
    return table;
}
