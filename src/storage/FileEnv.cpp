// SPDX-License-Identifier: GPL-3.0-or-later
#include "FileEnv.h"

#include "SdbError.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <new>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// The message is what failed followed by the system's text for err, and the path is carried in the
// error.
[[noreturn]] void FailIo(const std::string& what, const std::string& path, int err) {
    throw ESDBError(ESDBError::Kind::Io, what + ": " + std::strerror(err), -1, path);
}

class TPosixFile : public TWritableFile {
public:
    TPosixFile(int fd, std::string path) : fd_(fd), path_(std::move(path)) {}
    ~TPosixFile() override {
        if (fd_ >= 0) ::close(fd_);
    }
    void Append(const std::uint8_t* data, std::size_t n) override {
        // write() may take fewer bytes than offered (a signal, a pipe-like
        // device, a nearly full disk); loop until all are out or it fails.
        while (n > 0) {
            const ssize_t k = ::write(fd_, data, n);
            if (k < 0) {
                // EINTR means nothing was written, so the same bytes are offered again.
                if (errno == EINTR) continue;
                FailIo("cannot write", path_, errno);
            }
            data += k;
            n -= static_cast<std::size_t>(k);
        }
    }
    void Sync() override {
        if (::fsync(fd_) != 0) FailIo("cannot flush to disk", path_, errno);
    }
    // fd_ is set to -1 before close, so the destructor never closes the descriptor a second time,
    // even when close fails and throws.
    void Close() override {
        const int fd = fd_;
        fd_ = -1;
        if (::close(fd) != 0) FailIo("cannot close", path_, errno);
    }

private:
    int fd_;
    std::string path_;
};

// Copies from into to only when to does not exist yet: O_EXCL makes the create fail with EEXIST,
// which returns false. Returns true once the copy is written, flushed and closed.
bool CopyNoReplace(const std::string& from, const std::string& to) {
    const int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) FailIo("cannot open", from, errno);
    const int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (out < 0) {
        const int err = errno;
        ::close(in);
        if (err == EEXIST) return false;
        FailIo("cannot create", to, err);
    }
    // From here on the destructor closes out if anything throws.
    TPosixFile file(out, to);
    // Copies 64 KiB at a time.
    char buf[1 << 16];
    for (;;) {
        const ssize_t k = ::read(in, buf, sizeof buf);
        if (k < 0 && errno == EINTR) continue;
        // A failed read removes the half-made copy, so no partial file is left under to.
        if (k < 0) {
            const int err = errno;
            ::close(in);
            ::unlink(to.c_str());
            FailIo("cannot read", from, err);
        }
        if (k == 0) break;
        // A failed write also closes the source and removes the partial copy, then passes the
        // error on.
        try {
            file.Append(reinterpret_cast<const std::uint8_t*>(buf), static_cast<std::size_t>(k));
        } catch (...) {
            ::close(in);
            ::unlink(to.c_str());
            throw;
        }
    }
    ::close(in);
    // Flushed to disk before closing, so a true result means the data is stored.
    file.Sync();
    file.Close();
    return true;
}

class TPosixLock : public TFileLock {
public:
    explicit TPosixLock(int fd) : fd_(fd) {}
    // Closing the descriptor releases the lock, also when the process dies.
    ~TPosixLock() override { ::close(fd_); }
    TPosixLock(const TPosixLock&) = delete;
    TPosixLock& operator=(const TPosixLock&) = delete;

private:
    int fd_;
};

// Examples: "table" gives ".", "/table" gives "/", and "a/b/table" gives "a/b".
std::string DirectoryPart(const std::string& path) {
    const auto slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string NamePart(const std::string& path) {
    const auto slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The names mkostemp makes from "<name>.tmp-XXXXXX".
bool IsTempOf(const std::string& entry, const std::string& name) {
    const std::string prefix = name + ".tmp-";
    // The six characters after the prefix are the ones mkostemp replaced. For name "t",
    // "t.tmp-abc123" matches and "t.tmp-abc" does not.
    return entry.size() == prefix.size() + 6 && entry.compare(0, prefix.size(), prefix) == 0;
}

class TPosixEnv : public TFileEnv {
public:
    // Returns -1 for a missing file or path; any other failure throws.
    std::int64_t FileSize(const std::string& path) override {
        struct stat st;
        if (::stat(path.c_str(), &st) != 0) {
            if (errno == ENOENT || errno == ENOTDIR) return -1;
            FailIo("cannot look at", path, errno);
        }
        return static_cast<std::int64_t>(st.st_size);
    }

    std::shared_ptr<const TBuffer> ReadAll(const std::string& path) override {
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) FailIo("cannot open", path, errno);
        struct stat st;
        if (::fstat(fd, &st) != 0) {
            const int err = errno;
            ::close(fd);
            FailIo("cannot look at", path, err);
        }
        // This is the size at the time of fstat, so a file that grows during the read yields only
        // this many bytes.
        const std::size_t want = static_cast<std::size_t>(st.st_size);
        auto buffer = TBuffer::Allocate(want);
        std::size_t got = 0;
        while (got < want) {
            const ssize_t k = ::read(fd, buffer->data() + got, want - got);
            if (k < 0 && errno == EINTR) continue;
            if (k < 0) {
                const int err = errno;
                ::close(fd);
                FailIo("cannot read", path, err);
            }
            if (k == 0) break; // shrank while we read: keep what is there
            got += static_cast<std::size_t>(k);
        }
        ::close(fd);
        // got is below want when the file shrank during the read.
        buffer->Shrink(got);
        return buffer;
    }

    std::unique_ptr<TWritableFile> CreateTemp(const std::string& target,
                                              std::string& tempPath) override {
        // The file is created beside the target, in the same folder, under a name that
        // RemoveLeftoverTemps recognises.
        std::string pattern = target + ".tmp-XXXXXX";
        const int fd = ::mkostemp(pattern.data(), O_CLOEXEC);
        if (fd < 0) FailIo("cannot create a file beside", target, errno);
        tempPath = pattern;
        // mkostemp makes the file private; the table gets the mode of the
        // file it replaces, or the usual one for a new file.
        struct stat st;
        // The 07777 mask keeps the permission and special bits and drops the file-type bits.
        const mode_t mode = ::stat(target.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0644;
        ::fchmod(fd, mode);
        return std::make_unique<TPosixFile>(fd, tempPath);
    }

    void Rename(const std::string& from, const std::string& to) override {
        if (::rename(from.c_str(), to.c_str()) != 0) FailIo("cannot rename to " + to, from, errno);
    }

    // No replace: link fails with EEXIST when to exists, which returns false and leaves to
    // untouched.
    bool LinkNoReplace(const std::string& from, const std::string& to) override {
        if (::link(from.c_str(), to.c_str()) == 0) return true;
        if (errno == EEXIST) return false;
        // File systems without hard links get a copy made the same careful way.
        if (errno == EPERM || errno == ENOTSUP || errno == EXDEV || errno == EMLINK)
            return CopyNoReplace(from, to);
        FailIo("cannot link to " + to, from, errno);
    }

    // renameat2 with RENAME_NOREPLACE moves atomically and refuses an existing target. Where the
    // kernel or file system lacks it (EINVAL, ENOSYS), the move becomes a link followed by removal
    // of from; if to already exists, false is returned and from stays in place.
    bool RenameNoReplace(const std::string& from, const std::string& to) override {
        if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
            return true;
        if (errno == EEXIST) return false;
        if (errno == EINVAL || errno == ENOSYS) {
            if (!LinkNoReplace(from, to)) return false;
            Remove(from);
            return true;
        }
        FailIo("cannot move to " + to, from, errno);
    }

    // Removing a file that is already gone is not an error.
    void Remove(const std::string& path) override {
        if (::unlink(path.c_str()) != 0 && errno != ENOENT) FailIo("cannot delete", path, errno);
    }

    // Flushes the folder's entries, so a rename or new file in it reaches the disk. EINVAL, which
    // file systems that cannot flush a folder return, is ignored.
    void SyncDir(const std::string& dir) override {
        const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0) FailIo("cannot open folder", dir, errno);
        const int rc = ::fsync(fd);
        const int err = errno;
        ::close(fd);
        if (rc != 0 && err != EINVAL) FailIo("cannot flush folder", dir, err);
    }

    TFileStamp Stamp(const std::string& path) override {
        struct stat st;
        if (::stat(path.c_str(), &st) != 0) {
            // A missing path yields a default-constructed stamp; only an existing file sets
            // exists.
            if (errno == ENOENT || errno == ENOTDIR) return {};
            FailIo("cannot look at", path, errno);
        }
        TFileStamp s;
        s.exists = true;
        s.size = static_cast<std::int64_t>(st.st_size);
        // Example: 2 s and 5 ns give 2000000005.
        s.modifiedNs = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 +
                       static_cast<std::int64_t>(st.st_mtim.tv_nsec);
        s.device = static_cast<std::uint64_t>(st.st_dev);
        s.inode = static_cast<std::uint64_t>(st.st_ino);
        return s;
    }

    // The lock is held on a separate "<path>.lock" file, which is created if needed and never
    // deleted here. flock blocks until no other holder remains, and the returned object keeps the
    // descriptor, and with it the lock, until it is destroyed.
    std::unique_ptr<TFileLock> LockExclusive(const std::string& path) override {
        const std::string lockPath = path + ".lock";
        const int fd = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
        if (fd < 0) FailIo("cannot open the lock file", lockPath, errno);
        while (::flock(fd, LOCK_EX) != 0) {
            if (errno == EINTR) continue;
            const int err = errno;
            ::close(fd);
            FailIo("cannot lock", lockPath, err);
        }
        return std::make_unique<TPosixLock>(fd);
    }

    void RemoveLeftoverTemps(const std::string& target) override {
        const std::string dir = DirectoryPart(target);
        const std::string name = NamePart(target);
        DIR* d = ::opendir(dir.c_str());
        if (!d) FailIo("cannot list folder", dir, errno);
        // Names are collected first and removed only after closedir, so the folder is not changed
        // while it is being read.
        std::vector<std::string> leftovers;
        while (const dirent* e = ::readdir(d))
            if (IsTempOf(e->d_name, name)) leftovers.emplace_back(e->d_name);
        ::closedir(d);
        for (const std::string& entry : leftovers)
            Remove(dir + "/" + entry);
    }
};

} // namespace

std::shared_ptr<TBuffer> TBuffer::Allocate(std::size_t size) {
    // 2 MiB, the size from which the aligned path is used and the alignment it uses.
    constexpr std::size_t kHuge = std::size_t{2} << 20;
    void* p = nullptr;
    if (size >= kHuge) {
        // aligned_alloc needs a size that is a multiple of the alignment, so 3 MiB rounds up to 4
        // MiB and 2 MiB stays as it is. The buffer still records the requested size.
        const std::size_t rounded = (size + kHuge - 1) / kHuge * kHuge;
        p = std::aligned_alloc(kHuge, rounded);
        // This is only advice to the kernel, and its result is not checked.
        if (p) ::madvise(p, rounded, MADV_HUGEPAGE);
    } else {
        // An empty request still gets one byte, so a null pointer always means failure.
        p = std::malloc(size == 0 ? 1 : size);
    }
    if (!p) throw std::bad_alloc();
    return std::shared_ptr<TBuffer>(new TBuffer(static_cast<std::uint8_t*>(p), size));
}

TBuffer::~TBuffer() {
    // free releases memory from both the malloc and the aligned_alloc paths.
    std::free(data_);
}

TFileEnv* TFileEnv::Posix() {
    // One environment serves the whole program; it is made on the first call.
    static TPosixEnv env;
    return &env;
}
