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
constexpr int MaxKeptNumber = 1000;         // kept copies of one file, .bad to .bad.999

// Everything up to and including the last "/", or nothing.
std::string DirectoryOf(const std::string& path) {
    const size_t cut = path.rfind('/');
    return cut == std::string::npos ? std::string() : path.substr(0, cut + 1);
}

std::string NameOf(const std::string& path) {
    const size_t cut = path.rfind('/');
    return cut == std::string::npos ? path : path.substr(cut + 1);
}

// Whether the kernel's rule for symlinks in shared directories
// (fs.protected_symlinks) lets this user follow the symlink link: not in a
// directory that is both sticky and world-writable unless the user or the
// directory's owner owns the link.
bool MayFollow(const std::string& link, const struct stat& linkStatus) {
    struct stat holder;
    const std::string dir = DirectoryOf(link);
    if (stat(dir.empty() ? "." : dir.c_str(), &holder) != 0) return false;
    const bool shared = (holder.st_mode & S_ISVTX) && (holder.st_mode & S_IWOTH);
    return !shared || linkStatus.st_uid == geteuid() || linkStatus.st_uid == holder.st_uid;
}

// The name a write to path must reach: symlinks followed (a relative link
// from the directory of the link), a dangling one to the name it names.
// False, with errno set, for a symlink the kernel would not follow
// (LinkNotFollowed) or a chain too long.
bool WriteTarget(const char* path, std::string* out) {
    std::string target = path;
    for (int hop = 0; hop < MaxLinkHops; hop++) {
        struct stat named;
        if (lstat(target.c_str(), &named) != 0 || !S_ISLNK(named.st_mode)) {
            *out = target;  // no symlink (or nothing there): this is the file
            return true;
        }
        if (!MayFollow(target, named)) {
            errno = LinkNotFollowed;
            return false;
        }
        std::vector<char> link(4096);
        const ssize_t got = readlink(target.c_str(), link.data(), link.size() - 1);
        if (got < 0) return false;
        link[size_t(got)] = '\0';
        target = link[0] == '/' ? std::string(link.data()) : DirectoryOf(target) + link.data();
    }
    errno = ELOOP;
    return false;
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
    const int fd = open(target.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat now;
    int error = 0;
    bool ok = fstat(fd, &now) == 0 || Fail(&error);
    if (ok && !S_ISREG(now.st_mode)) {
        // what was put there since the look at it
        close(fd);
        errno = NotRegularFile;
        return false;
    }
    const bool regular = ok;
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
    std::string target;
    if (!WriteTarget(path, &target)) return 0;
    struct stat old;
    const bool exists = stat(target.c_str(), &old) == 0;
    if (exists && !S_ISREG(old.st_mode)) {
        // a FIFO would wait for a reader, a device is no place for it
        errno = S_ISDIR(old.st_mode) ? EISDIR : NotRegularFile;
        return 0;
    }
    RemoveStaleTemporaries(DirectoryOf(target), NameOf(target));
    bool done = false;
    if (exists && faccessat(AT_FDCWD, target.c_str(), W_OK, AT_EACCESS) != 0) {
        // a file the user may not write is refused, not replaced through
        // the directory
    } else if (exists && old.st_nlink > 1) {
        // a file under several names: replacing it would cut the others off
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
    std::string target;
    if (!WriteTarget(path, &target)) return 1;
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
    // beside the name the engine uses, never beside what a link leads to
    const std::string lockPath = DirectoryOf(path) + "." + NameOf(path) + LockSuffix;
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
    struct stat named;
    if (lstat(path, &named) == 0 && S_ISLNK(named.st_mode)) {
        errno = ThroughLink;
        return 0;
    }
    // the first free name of suffix, suffix.1, suffix.2, ...: an earlier
    // kept file is never replaced
    for (int number = 0; number < MaxKeptNumber; number++) {
        std::string kept = std::string(path) + suffix;
        if (number > 0) kept += "." + std::to_string(number);
        if (kept.size() >= size) {
            errno = ENAMETOOLONG;
            return 0;
        }
        int moved = renameat2(AT_FDCWD, path, AT_FDCWD, kept.c_str(), RENAME_NOREPLACE);
        if (moved != 0 && (errno == EINVAL || errno == ENOSYS)) {
            // a file system without the flag: a second name, then the first goes
            moved = link(path, kept.c_str());
            if (moved == 0 && unlink(path) != 0) {
                const int error = errno;
                unlink(kept.c_str());
                errno = error;
                return 0;
            }
        }
        if (moved == 0) {
            std::memcpy(keptAs, kept.c_str(), kept.size() + 1);
            return 1;
        }
        if (errno != EEXIST) return 0;
    }
    errno = EEXIST;
    return 0;
}

const char* FileErrorText(int error) {
    switch (error) {
    case NotRegularFile: return "not a regular file (a FIFO, device or socket)";
    case ThroughLink: return "reached through a symbolic link";
    case LinkNotFollowed: return "a symbolic link of another user in a sticky shared directory, not followed";
    default: return std::strerror(error);
    }
}

std::FILE* OpenRegularFile(const char* path) {
    // refused before the open where it can be, as opening a device can act
    struct stat before;
    if (stat(path, &before) == 0 && !S_ISREG(before.st_mode)) {
        errno = S_ISDIR(before.st_mode) ? EISDIR : NotRegularFile;
        return nullptr;
    }
    // and after it, without waiting for a writer, for what came meanwhile
    const int fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return nullptr;
    struct stat opened;
    int error = 0;
    if (fstat(fd, &opened) != 0)
        error = errno;
    else if (!S_ISREG(opened.st_mode))
        error = S_ISDIR(opened.st_mode) ? EISDIR : NotRegularFile;
    else if (fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0)
        error = errno;
    std::FILE* file = error == 0 ? fdopen(fd, "rb") : nullptr;
    if (file == nullptr) {
        if (error == 0) error = errno;
        close(fd);
        errno = error;
    }
    return file;
}

void ReportFileError(const char* path, int error) {
    std::fprintf(stderr, "# %s: %s\n", path, FileErrorText(error));
}
