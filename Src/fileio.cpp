// Whole-file writes for the learn file and saved games, and the line that
// names a file error.
#include "fileio.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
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

// An in-place write first puts the new version behind the old content and
// a trailer at the very end that names both; only then is the new version
// copied to the front and the file cut to its length. A reader that finds
// the trailer takes the new version where its checksum holds, else the old
// content: a kill at any step leaves one of the two whole. A file written
// whole never carries a trailer. The trailer: the mark, the old size, the
// new version's offset, size and FNV-1a checksum, and the checksum of
// these 40 bytes; every number 64-bit little-endian.
constexpr char TrailerMark[8] = {'T', 'V', 'P', 'E', 'N', 'D', 'N', 'G'};
constexpr size_t TrailerSize = 48;
constexpr off_t PageSize = 4096;   // a trailer within one page is written in one step

struct Trailer {
    uint64_t oldSize, imageAt, imageSize, imageSum;
};

uint64_t Fnv(const unsigned char* bytes, size_t size, uint64_t hash = 14695981039346656037ull) {
    for (size_t i = 0; i < size; i++) hash = (hash ^ bytes[i]) * 1099511628211ull;
    return hash;
}

void PutLittle(unsigned char* at, uint64_t value) {
    for (int i = 0; i < 8; i++) at[i] = static_cast<unsigned char>(value >> (8 * i));
}

uint64_t GetLittle(const unsigned char* at) {
    uint64_t value = 0;
    for (int i = 7; i >= 0; i--) value = value << 8 | at[i];
    return value;
}

void EncodeTrailer(const Trailer& t, unsigned char* out) {
    std::memcpy(out, TrailerMark, sizeof TrailerMark);
    PutLittle(out + 8, t.oldSize);
    PutLittle(out + 16, t.imageAt);
    PutLittle(out + 24, t.imageSize);
    PutLittle(out + 32, t.imageSum);
    PutLittle(out + 40, Fnv(out, 40));
}

// The trailer at the end of the file fd of size bytes, if it holds one
// that is whole and consistent with that size.
bool ReadTrailer(int fd, off_t size, Trailer* t) {
    unsigned char raw[TrailerSize];
    if (size < off_t(TrailerSize) || pread(fd, raw, TrailerSize, size - off_t(TrailerSize)) != ssize_t(TrailerSize))
        return false;
    if (std::memcmp(raw, TrailerMark, sizeof TrailerMark) != 0 || GetLittle(raw + 40) != Fnv(raw, 40)) return false;
    *t = {GetLittle(raw + 8), GetLittle(raw + 16), GetLittle(raw + 24), GetLittle(raw + 32)};
    const uint64_t body = uint64_t(size) - TrailerSize;
    return t->oldSize <= t->imageAt && t->imageAt <= body && t->imageSize <= body - t->imageAt;
}

// Copies length bytes at offset of fd into a temporary file, which is
// returned at its start; the checksum of the bytes goes to sum.
std::FILE* CopyOut(int fd, uint64_t offset, uint64_t length, uint64_t* sum) {
    std::FILE* copy = std::tmpfile();
    if (copy == nullptr) return nullptr;
    std::vector<unsigned char> chunk(ZeroChunk);
    uint64_t hash = Fnv(nullptr, 0);
    for (uint64_t done = 0; done < length;) {
        const size_t want = size_t(std::min<uint64_t>(chunk.size(), length - done));
        const ssize_t got = pread(fd, chunk.data(), want, off_t(offset + done));
        if (got <= 0 || std::fwrite(chunk.data(), 1, size_t(got), copy) != size_t(got)) {
            if (got == 0) errno = EIO;
            std::fclose(copy);
            return nullptr;
        }
        hash = Fnv(chunk.data(), size_t(got), hash);
        done += uint64_t(got);
    }
    std::rewind(copy);
    *sum = hash;
    return copy;
}

// What a reader of fd (a regular file of size bytes) must see: the file
// itself (nullptr, errno 0), or, behind a trailer, a copy of the new
// version or of the old content (errno set when no copy could be made).
std::FILE* PendingVersion(int fd, off_t size) {
    errno = 0;
    Trailer t;
    if (!ReadTrailer(fd, size, &t)) return nullptr;
    uint64_t sum = 0;
    std::FILE* image = CopyOut(fd, t.imageAt, t.imageSize, &sum);
    if (image != nullptr && sum == t.imageSum) return image;
    if (image != nullptr) std::fclose(image);
    return CopyOut(fd, 0, t.oldSize, &sum);
}

// Writes the regular file target in place, in the steps above. Until the
// trailer is written nothing of the old content has changed; a failure
// before the copy to the front cuts the file back to the old content.
bool WriteInPlace(const std::string& target, const void* data, size_t size) {
    const int fd = open(target.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat now;
    int error = 0;
    errno = 0;
    if (fstat(fd, &now) != 0 || !S_ISREG(now.st_mode)) {
        // what was put there since the look at it
        error = errno;
        if (error == 0) error = NotRegularFile;
        close(fd);
        errno = error;
        return false;
    }
    const off_t oldSize = now.st_size;
    const off_t imageAt = (std::max(oldSize, off_t(size)) + 7) / 8 * 8;
    off_t trailerAt = imageAt + off_t(size);
    if (trailerAt % PageSize > PageSize - off_t(TrailerSize)) trailerAt += PageSize - trailerAt % PageSize;
    unsigned char trailer[TrailerSize];
    EncodeTrailer({uint64_t(oldSize), uint64_t(imageAt), uint64_t(size),
                   Fnv(static_cast<const unsigned char*>(data), size)},
                  trailer);
    // the trailer, then the room up to the new version (so that the copy
    // to the front needs no new space), then the new version behind it
    static const char zeros[ZeroChunk] = {};
    bool ok = (WriteAt(fd, trailer, TrailerSize, trailerAt) || Fail(&error)) && (fsync(fd) == 0 || Fail(&error));
    for (off_t at = oldSize; ok && at < imageAt; at += off_t(ZeroChunk)) {
        const size_t piece = size_t(std::min<off_t>(off_t(ZeroChunk), imageAt - at));
        ok = WriteAt(fd, zeros, piece, at) || Fail(&error);
    }
    ok = ok && (WriteAt(fd, data, size, imageAt) || Fail(&error)) && (fsync(fd) == 0 || Fail(&error));
    if (!ok) {
        if (ftruncate(fd, oldSize) != 0) {
            // the trailer still names the old content, which is whole
        }
        close(fd);
        errno = error;
        return false;
    }
    // from here a reader finds the new version, at the front or behind it
    ok = (WriteAt(fd, data, size, 0) || Fail(&error)) && (fsync(fd) == 0 || Fail(&error)) &&
         (ftruncate(fd, off_t(size)) == 0 || Fail(&error)) && (fsync(fd) == 0 || Fail(&error));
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
        char tail[16] = "";
        if (number > 0) std::snprintf(tail, sizeof tail, ".%d", number);
        const std::string kept = std::string(path) + suffix + tail;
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
    // a file whose in-place write was cut short reads as one whole version
    std::FILE* file = nullptr;
    if (error == 0) {
        file = PendingVersion(fd, opened.st_size);
        if (file != nullptr) {
            close(fd);
            return file;
        }
        error = errno;
    }
    if (error == 0) file = fdopen(fd, "rb");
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

void ReportFileFailure(const char* format, const char* path, int error) {
    std::fprintf(stderr, format, path);
    ReportFileError(path, error);
}
