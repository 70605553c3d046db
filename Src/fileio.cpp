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
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr int MaxLinkHops = 40;             // symlinks followed before giving up, as the kernel does
constexpr const char* TemporaryMark = ".tmp.";
constexpr const char* TemporaryPattern = "XXXXXX";
constexpr size_t TemporaryTail = 6;         // characters mkstemp puts for the pattern
constexpr size_t ZeroChunk = 65536;         // bytes of zeros written at a time while a file grows
constexpr int TemporaryAttempts = 3;        // temporaries made before a write gives up
constexpr int SessionLockWaitMs = 1000;     // how long a start waits for the learn file's lock
constexpr int SessionLockPollMs = 20;       // and how often it tries meanwhile
constexpr int SessionLockReopens = 50;      // files taken from under the lock before it gives up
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

// Removes the temporaries of name in dir that are the user's own and that
// no writer holds: each writer keeps its temporary locked until it has
// taken the file's place, so what can be locked here was left by a run
// that was killed while it wrote. Another user's files are left alone.
void RemoveStaleTemporaries(const std::string& dir, const std::string& name) {
    DIR* listing = opendir(dir.empty() ? "." : dir.c_str());
    if (listing == nullptr) return;
    while (const dirent* entry = readdir(listing)) {
        if (!IsTemporaryOf(entry->d_name, name)) continue;
        const std::string path = dir + entry->d_name;
        const int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) continue;
        struct stat held, named;
        if (flock(fd, LOCK_EX | LOCK_NB) == 0 && fstat(fd, &held) == 0 && S_ISREG(held.st_mode) &&
            held.st_uid == geteuid() && lstat(path.c_str(), &named) == 0 && held.st_ino == named.st_ino &&
            held.st_dev == named.st_dev)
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

// One buffer for every copy within a file: the files are written and read
// on the engine's one thread.
unsigned char copyBuffer[ZeroChunk];

// Reads up to size bytes at offset of fd into buffer; 0 bytes counts as an
// error (EIO): the file is shorter than its trailer says.
ssize_t ReadSome(int fd, void* buffer, size_t size, uint64_t offset) {
    ssize_t got;
    do {
        got = pread(fd, buffer, size, off_t(offset));
    } while (got < 0 && errno == EINTR);
    if (got == 0) errno = EIO;
    return got > 0 ? got : -1;
}

// The checksum of length bytes at offset of fd; false, errno set, when
// they cannot be read.
bool SumOf(int fd, uint64_t offset, uint64_t length, uint64_t* sum) {
    uint64_t hash = Fnv(nullptr, 0);
    for (uint64_t done = 0; done < length;) {
        const size_t want = size_t(std::min<uint64_t>(sizeof copyBuffer, length - done));
        const ssize_t got = ReadSome(fd, copyBuffer, want, offset + done);
        if (got < 0) return false;
        hash = Fnv(copyBuffer, size_t(got), hash);
        done += uint64_t(got);
    }
    *sum = hash;
    return true;
}

// Where the one whole version of a file lies: the file itself, or behind a
// trailer (pending) the new version where its checksum holds, else the old
// content at the front.
struct Version {
    uint64_t at, size;
    bool pending;
};

// The whole version of fd, a regular file of size bytes; false, errno set,
// when the file cannot be read to tell.
bool WholeVersion(int fd, off_t size, Version* whole) {
    Trailer t;
    if (!ReadTrailer(fd, size, &t)) {
        *whole = {0, uint64_t(size), false};
        return true;
    }
    uint64_t sum = 0;
    if (!SumOf(fd, t.imageAt, t.imageSize, &sum)) return false;
    *whole = sum == t.imageSum ? Version{t.imageAt, t.imageSize, true} : Version{0, t.oldSize, true};
    return true;
}

// Puts right an in-place write that was cut short, on fd open for reading
// and writing: a whole new version is copied to the front and the file is
// cut to its length, else the file is cut back to the old content. Every
// step may be cut short in turn: the trailer stays until the last one and
// names the same version again, so the next try finishes the work. True
// when there was nothing to do or it is done.
bool SettleInPlace(int fd) {
    struct stat now;
    Version whole;
    if (fstat(fd, &now) != 0 || !WholeVersion(fd, now.st_size, &whole)) return false;
    if (!whole.pending) return true;
    // the new version lies past its own length, so the copy never overlaps
    for (uint64_t done = 0; whole.at != 0 && done < whole.size;) {
        const size_t want = size_t(std::min<uint64_t>(sizeof copyBuffer, whole.size - done));
        const ssize_t got = ReadSome(fd, copyBuffer, want, whole.at + done);
        if (got < 0 || !WriteAt(fd, copyBuffer, size_t(got), off_t(done))) return false;
        done += uint64_t(got);
    }
    return (whole.at == 0 || fsync(fd) == 0) && ftruncate(fd, off_t(whole.size)) == 0 && fsync(fd) == 0;
}

// A window of size bytes at offset at of fd, read as a file of its own:
// what a reader sees of a file whose in-place write was cut short, read
// where it lies (no copy, no temporary file).
struct Window {
    int fd;
    uint64_t at, size, place;
};

ssize_t WindowRead(void* cookie, char* buffer, size_t size) {
    Window* w = static_cast<Window*>(cookie);
    if (w->place >= w->size || size == 0) return 0;
    const ssize_t got = ReadSome(w->fd, buffer, size_t(std::min<uint64_t>(size, w->size - w->place)), w->at + w->place);
    if (got > 0) w->place += uint64_t(got);
    return got;
}

int WindowSeek(void* cookie, off64_t* offset, int whence) {
    Window* w = static_cast<Window*>(cookie);
    const int64_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? int64_t(w->place) : int64_t(w->size);
    const int64_t to = base + int64_t(*offset);
    if (to < 0 || (whence != SEEK_SET && whence != SEEK_CUR && whence != SEEK_END)) {
        errno = EINVAL;
        return -1;
    }
    w->place = uint64_t(to);
    *offset = to;
    return 0;
}

int WindowClose(void* cookie) {
    Window* w = static_cast<Window*>(cookie);
    const int closed = close(w->fd);
    std::free(w);
    return closed;
}

// The window as a stream that owns fd from then on; null, errno set (fd
// still the caller's), when it cannot be made.
std::FILE* OpenWindow(int fd, const Version& whole) {
    Window* w = static_cast<Window*>(std::malloc(sizeof(Window)));
    if (w == nullptr) {
        errno = ENOMEM;
        return nullptr;
    }
    *w = {fd, whole.at, whole.size, 0};
    std::FILE* file = fopencookie(w, "rb", cookie_io_functions_t{WindowRead, nullptr, WindowSeek, WindowClose});
    if (file == nullptr) std::free(w);
    return file;
}

// Writes the regular file target in place, in the steps above, once what
// an earlier write that was cut short left has been put right, so that the
// old content is always one whole version and the file its true size.
// Until the trailer is written nothing of the old content has changed; a
// failure before the copy to the front cuts the file back to the old
// content. The file is read as well as written: a file that cannot be read
// is refused (EACCES), as what it holds could not be told.
bool WriteInPlace(const std::string& target, const void* data, size_t size) {
    const int fd = open(target.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat now;
    int error = 0;
    errno = 0;
    if (fstat(fd, &now) != 0 || !S_ISREG(now.st_mode) || !SettleInPlace(fd) || fstat(fd, &now) != 0) {
        // what was put there since the look at it, or a file that cannot be settled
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

namespace {

// the learn file this session holds: its descriptor (its lock lives on it),
// the name reached and whether this session made it empty
int sessionFd = -1;
std::string sessionTarget;
bool sessionMadeFile = false;

// Opens target for its lock, read and write where the user may (so that a
// cut-short in-place write can be put right), else as far as the user may;
// a missing file is made empty (made). -1 with errno set when it cannot be
// opened; -2 when there is nothing to guard: no regular file there, nor
// room to make one.
int OpenForLock(const std::string& target, bool* made) {
    *made = false;
    for (;;) {
        struct stat named;
        if (stat(target.c_str(), &named) != 0) {
            if (errno != ENOENT) return -1;
            const int fd = open(target.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
            if (fd >= 0) {
                *made = true;
                return fd;
            }
            if (errno == EEXIST) continue;  // another copy made it meanwhile
            return errno == EACCES || errno == EROFS ? -2 : -1;
        }
        // a FIFO, device or directory is refused by the read and the write
        if (!S_ISREG(named.st_mode)) return -2;
        int fd = -1;
        for (const int how : {O_RDWR, O_RDONLY, O_WRONLY}) {
            fd = open(target.c_str(), how | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
            if (fd >= 0 || errno != EACCES) break;
        }
        if (fd < 0 && errno == ENOENT) continue;  // gone meanwhile
        return fd;
    }
}

void CloseSessionFile() {
    if (sessionFd >= 0) close(sessionFd);
    sessionFd = -1;
    sessionMadeFile = false;
}

}  // namespace

int LockForSession(const char* path) {
    CloseSessionFile();
    std::string target;
    if (!WriteTarget(path, &target)) return 1;
    int waited = 0;
    for (int reopened = 0; reopened < SessionLockReopens; reopened++) {
        bool made = false;
        const int fd = OpenForLock(target, &made);
        if (fd == -2) return 0;
        if (fd < 0) return 1;
        struct stat held, named;
        if (fstat(fd, &held) != 0) {
            const int error = errno;
            close(fd);
            errno = error;
            return 1;
        }
        if (!S_ISREG(held.st_mode)) {
            close(fd);  // put there since the look at it: nothing to guard
            return 0;
        }
        while (flock(fd, LOCK_EX | LOCK_NB) != 0) {
            const int error = errno;
            if ((error != EWOULDBLOCK && error != EINTR) || waited >= SessionLockWaitMs) {
                close(fd);
                errno = error;
                return error == EWOULDBLOCK ? 2 : 1;
            }
            usleep(SessionLockPollMs * 1000);
            waited += SessionLockPollMs;
        }
        // a copy that wrote by a rename while this one waited has put a new
        // file in place of the one locked: the lock goes with the name
        if (stat(target.c_str(), &named) != 0 || named.st_ino != held.st_ino || named.st_dev != held.st_dev) {
            close(fd);
            continue;
        }
        sessionFd = fd;
        sessionTarget = target;
        sessionMadeFile = made;
        // what killed runs left: a cut-short in-place write (a file opened
        // read-only is read through its trailer instead), temporaries
        if ((fcntl(fd, F_GETFL) & O_ACCMODE) == O_RDWR && !SettleInPlace(fd)) {
            // the reader still takes the whole version behind the trailer
        }
        RemoveStaleTemporaries(DirectoryOf(target), NameOf(target));
        return 0;
    }
    errno = EAGAIN;
    return 1;
}

void ReleaseSessionLock() {
    struct stat held, named;
    if (sessionFd >= 0 && sessionMadeFile && fstat(sessionFd, &held) == 0 && held.st_size == 0 &&
        stat(sessionTarget.c_str(), &named) == 0 && named.st_ino == held.st_ino && named.st_dev == held.st_dev)
        unlink(sessionTarget.c_str());
    CloseSessionFile();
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
    Version whole{};
    if (error == 0 && !WholeVersion(fd, opened.st_size, &whole)) error = errno;
    if (error == 0 && whole.pending) {
        file = OpenWindow(fd, whole);
        if (file != nullptr) return file;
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
