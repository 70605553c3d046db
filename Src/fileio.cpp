// Whole-file writes for the learn file and saved games, and the line that
// names a file error.
#include "fileio.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr int MaxLinkHops = 40;             // symlinks followed before giving up, as the kernel does
constexpr const char* TemporaryMark = ".tmp.";
constexpr const char* TemporaryPattern = "XXXXXX";
constexpr const char* LockSuffix = ".lock";
constexpr size_t TemporaryTail = 6;         // characters mkstemp puts for the pattern
constexpr size_t ZeroChunk = 65536;         // bytes of zeros written at a time while a file grows
constexpr int TemporaryAttempts = 3;        // temporaries made before a write gives up
constexpr int SessionLockWaitMs = 1000;     // how long a start waits for the learn file's lock
constexpr int SessionLockPollMs = 20;       // and how often it tries meanwhile

// Everything up to and including the last "/", or nothing.
std::string DirectoryOf(const std::string& path) {
    const size_t cut = path.rfind('/');
    return cut == std::string::npos ? std::string() : path.substr(0, cut + 1);
}

std::string NameOf(const std::string& path) {
    const size_t cut = path.rfind('/');
    return cut == std::string::npos ? path : path.substr(cut + 1);
}

// The name a write to path must reach: symlinks followed (a relative link
// from the directory of the link), a dangling one to the name it names.
std::string LinkTarget(const char* path) {
    std::string target = path;
    for (int hop = 0; hop < MaxLinkHops; hop++) {
        std::vector<char> link(4096);
        const ssize_t got = readlink(target.c_str(), link.data(), link.size() - 1);
        if (got < 0) break;  // no symlink (or nothing there): this is the file
        link[size_t(got)] = '\0';
        target = link[0] == '/' ? std::string(link.data()) : DirectoryOf(target) + link.data();
    }
    return target;
}

// Whether entry is a temporary of the file name: the name, the mark, then
// the six letters or digits mkstemp chose.
bool IsTemporaryOf(const char* entry, const std::string& name) {
    const std::string prefix = name + TemporaryMark;
    if (std::strncmp(entry, prefix.c_str(), prefix.size()) != 0) return false;
    const char* tail = entry + prefix.size();
    if (std::strlen(tail) != TemporaryTail) return false;
    for (const char* c = tail; *c; c++)
        if (!((*c >= '0' && *c <= '9') || (*c >= 'a' && *c <= 'z') || (*c >= 'A' && *c <= 'Z'))) return false;
    return true;
}

// Removes the temporaries of name in dir that no writer holds: each writer
// keeps its temporary locked until it has taken the file's place, so what
// can be locked here was left by a run that was killed while it wrote.
void RemoveStaleTemporaries(const std::string& dir, const std::string& name) {
    DIR* listing = opendir(dir.empty() ? "." : dir.c_str());
    if (listing == nullptr) return;
    while (const dirent* entry = readdir(listing)) {
        if (!IsTemporaryOf(entry->d_name, name)) continue;
        const std::string path = dir + entry->d_name;
        const int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) continue;
        struct stat held, named;
        if (flock(fd, LOCK_EX | LOCK_NB) == 0 && fstat(fd, &held) == 0 && lstat(path.c_str(), &named) == 0 &&
            held.st_ino == named.st_ino && held.st_dev == named.st_dev)
            unlink(path.c_str());
        close(fd);
    }
    closedir(listing);
}

bool WriteAt(int fd, const void* data, size_t size, off_t offset) {
    const char* bytes = static_cast<const char*>(data);
    while (size > 0) {
        const ssize_t wrote = pwrite(fd, bytes, size, offset);
        if (wrote < 0 && errno == EINTR) continue;
        if (wrote <= 0) return false;
        bytes += wrote;
        offset += wrote;
        size -= size_t(wrote);
    }
    return true;
}

// Keeps the first error of a sequence of steps in errno.
bool Fail(int* firstError) {
    if (*firstError == 0) *firstError = errno;
    return false;
}

// Writes a temporary beside target and renames it over target. -1 when the
// temporary cannot be created (nothing was touched), 0 when a later step
// failed (the temporary is gone again), 1 when done.
int WriteByRename(const std::string& target, const struct stat* old, const void* data, size_t size) {
    std::string pattern = target + TemporaryMark + TemporaryPattern;
    std::vector<char> temporary(pattern.begin(), pattern.end());
    temporary.push_back('\0');
    // locked from its making, so that no other writer takes it for stale;
    // one that was removed before the lock was had is made again
    int fd = -1;
    for (int attempt = 0; attempt < TemporaryAttempts && fd < 0; attempt++) {
        std::memcpy(temporary.data(), pattern.c_str(), pattern.size());
        fd = mkstemp(temporary.data());
        if (fd < 0) return -1;
        struct stat made;
        if (flock(fd, LOCK_EX) != 0 || fstat(fd, &made) != 0 || made.st_nlink == 0) {
            close(fd);
            fd = -1;
        }
    }
    if (fd < 0) return -1;
    // the mode of the file replaced, or what a new file gets under the umask
    mode_t mode = 0;
    if (old != nullptr) {
        mode = old->st_mode & 07777;
        if ((old->st_uid != geteuid() || old->st_gid != getegid()) && fchown(fd, old->st_uid, old->st_gid) != 0) {
            // only the owner's rights allow this; the mode is kept all the same
        }
    } else {
        const mode_t mask = umask(0);
        umask(mask);
        mode = 0666 & ~mask;
    }
    int error = 0;
    bool ok = (fchmod(fd, mode) == 0 || Fail(&error)) && (WriteAt(fd, data, size, 0) || Fail(&error)) &&
              (fsync(fd) == 0 || Fail(&error));
    // renamed while still locked: once the lock goes, it is fair game
    ok = ok && (rename(temporary.data(), target.c_str()) == 0 || Fail(&error));
    if (!ok) unlink(temporary.data());
    ok = (close(fd) == 0 || Fail(&error)) && ok;
    if (!ok) {
        errno = error;
        return 0;
    }
    return 1;
}

// Writes target in place. A regular file first grows to the new size with
// zeros beyond its old end, synced, so that no byte of the old content is
// overwritten before the room is certain; on failure it is cut back.
bool WriteInPlace(const std::string& target, const void* data, size_t size) {
    const int fd = open(target.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat now;
    int error = 0;
    bool ok = fstat(fd, &now) == 0 || Fail(&error);
    const bool regular = ok && S_ISREG(now.st_mode);
    if (ok && regular && off_t(size) > now.st_size) {
        static const char zeros[ZeroChunk] = {};
        for (off_t at = now.st_size; ok && at < off_t(size); at += off_t(ZeroChunk)) {
            const size_t piece = size - size_t(at) < ZeroChunk ? size - size_t(at) : ZeroChunk;
            ok = WriteAt(fd, zeros, piece, at) || Fail(&error);
        }
        ok = ok && (fsync(fd) == 0 || Fail(&error));
        if (!ok && ftruncate(fd, now.st_size) != 0) {
            // the zeros stay behind the old content, which is whole
        }
        if (!ok) {
            close(fd);
            errno = error;
            return false;
        }
    }
    ok = ok && (WriteAt(fd, data, size, 0) || Fail(&error));
    if (regular) ok = ok && (ftruncate(fd, off_t(size)) == 0 || Fail(&error)) && (fsync(fd) == 0 || Fail(&error));
    ok = (close(fd) == 0 || Fail(&error)) && ok;
    if (!ok) errno = error;
    return ok;
}

}  // namespace

int WriteWholeFile(const char* path, const void* data, size_t size) {
    const std::string target = LinkTarget(path);
    RemoveStaleTemporaries(DirectoryOf(target), NameOf(target));
    struct stat old;
    const bool exists = stat(target.c_str(), &old) == 0;
    bool done = false;
    if (exists && faccessat(AT_FDCWD, target.c_str(), W_OK, AT_EACCESS) != 0) {
        // a file the user may not write is refused, not replaced through
        // the directory
    } else if (exists && (!S_ISREG(old.st_mode) || old.st_nlink > 1)) {
        // a device, or a file under several names: replacing it would cut it off
        done = WriteInPlace(target, data, size);
    } else {
        const int renamed = WriteByRename(target, exists ? &old : nullptr, data, size);
        if (renamed < 0 && exists) {
            // no temporary beside it, but the file itself may be writable
            done = WriteInPlace(target, data, size);
        } else {
            done = renamed == 1;
        }
    }
    return done ? 1 : 0;
}

int LockForSession(const char* path) {
    const std::string target = LinkTarget(path);
    struct stat file;
    const bool exists = stat(target.c_str(), &file) == 0;
    // those who may write the file may open its lock, and no one else
    mode_t writers = 0;
    if (exists) {
        writers = file.st_mode & 0222;
    } else {
        const mode_t mask = umask(0);
        umask(mask);
        writers = 0222 & ~mask;
    }
    const std::string lockPath = DirectoryOf(target) + "." + NameOf(target) + LockSuffix;
    int fd = open(lockPath.c_str(), O_RDONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, writers | writers << 1);
    struct stat none;
    if (fd < 0 && (errno == EACCES || errno == EROFS) && lstat(lockPath.c_str(), &none) != 0) {
        // no lock file in a directory the user cannot write: the file is
        // written in place there, so it holds the lock itself; without a
        // file there is nothing to guard (nor can one be made)
        if (!exists) return 0;
        fd = open(target.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    }
    if (fd < 0) return 1;
    struct stat held;
    if (fstat(fd, &held) != 0 || !S_ISREG(held.st_mode)) {
        const int error = errno;
        close(fd);
        errno = error;
        return 1;
    }
    for (int waited = 0; flock(fd, LOCK_EX | LOCK_NB) != 0; waited += SessionLockPollMs) {
        const int error = errno;
        if ((error != EWOULDBLOCK && error != EINTR) || waited >= SessionLockWaitMs) {
            close(fd);
            errno = error;
            return error == EWOULDBLOCK ? 2 : 1;
        }
        usleep(SessionLockPollMs * 1000);
    }
    // held until the process ends
    return 0;
}

int KeepFileAs(const char* path, const char* suffix, char* keptAs, size_t size) {
    const std::string target = LinkTarget(path);
    const std::string kept = target + suffix;
    if (kept.size() >= size) {
        errno = ENAMETOOLONG;
        return 0;
    }
    if (rename(target.c_str(), kept.c_str()) != 0) return 0;
    std::memcpy(keptAs, kept.c_str(), kept.size() + 1);
    return 1;
}

void ReportFileError(const char* path, int error) {
    std::fprintf(stderr, "# %s: %s\n", path, std::strerror(error));
}
