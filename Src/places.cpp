// Where the engine's files are (the data directory of the configuration and
// the book, the write directory of the learn file and the saves), and the
// start-up and shutdown of a session around them.
#include "places.h"

#include <cerrno>
#include <cinttypes>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include "fileio.h"
#include "game.h"
#include "genmov.h"
#include "hash.h"
#include "learn.h"
#include "property.h"
#include "savegame.h"
#include "score.h"
#include "search.h"
#include "signals.h"
#include "threads.h"
#include "timer.h"
#include "utils.h"

char programDir[1024];      // directory of the executable, with its separator

namespace {

constexpr int PathSize = 1024;          // every path buffer, terminator included
constexpr int PathRingSize = 8;         // paths handed out before a buffer is reused

constexpr const char* LearnFileName = "tolvarn.lrn";
constexpr const char* ConfigFileName = "tolvarn.cfg";
constexpr const char* BookFileName = "tolvarn.bk";
constexpr const char* SaveFileName = "tolvarn_save_game.dat";

char pathRing[PathRingSize][PathSize];  // buffers handed out by MakeFilePath
int pathRingIndex = -1;                 // slot of the last path made
int instanceCheck = 0;                  // LockForSession result, read at shutdown
bool lockTaken = false;                 // LockForSession was called (learning was on at start-up)
int keepDamagedLearnFile = 0;           // 1: a damaged learn file stays; no write at shutdown
int learnFileUnread = 0;                // 1: the learn file is there but could not be read; no write
int learnReadElsewhere = 0;             // 1: the tree came from the installed learn file; written at shutdown

void CopyName(char* target, const char* name) {
    if (target != name) memmove(target, name, strlen(name) + 1);
}

// ---------------------------------------------------------------------------
// file locations

// the installed data directory, relative to the directory of the executable
#ifndef TV_DATA_DIR_FROM_BIN
#define TV_DATA_DIR_FROM_BIN "../share/tolvarn/"
#endif

// the longest name joined to a directory of the lookup
constexpr size_t LongestFileName = sizeof "tolvarn_save_game.dat" - 1;

char dataDir[PathSize];   // where tolvarn.cfg was found; the book is read there too
char writeDir[PathSize];  // where the learn file and the default save file go

// Puts a followed by b into dir; false when that leaves no room for the
// longest file name, so that a directory found by the lookup always fits.
bool JoinDir(char* dir, const char* a, const char* b) {
    int length = snprintf(dir, PathSize, "%s%s", a, b);
    return length >= 0 && size_t(length) + LongestFileName < PathSize;
}

bool HoldsConfig(const char* dir) { return access(MakeFilePath(dir, ConfigFileName), F_OK) == 0; }

// The empty directory is the working directory.
bool IsWritableDir(const char* dir) { return access(dir[0] ? dir : ".", W_OK | X_OK) == 0; }

// The directory of the real executable, symlinks resolved, with its "/".
bool RealExecutableDir(char* dir) {
    char target[PathSize];
    ssize_t length = readlink("/proc/self/exe", target, sizeof target - 1);
    if (length <= 0 || length >= ssize_t(sizeof target) - 1) return false;
    target[length] = 0;
    char* cut = strrchr(target, '/');
    if (!cut) return false;
    cut[1] = 0;
    return JoinDir(dir, target, "");
}

// Whether a file there is owned by the user who runs the engine or by
// root: a link itself and what it leads to (when it leads anywhere).
bool OwnedByUsOrRoot(const char* path, uid_t* owner) {
    struct stat file{};
    const uid_t us = geteuid();
    if (lstat(path, &file) != 0) return true;   // nothing there
    *owner = file.st_uid;
    if (file.st_uid != us && file.st_uid != 0) return false;
    if (stat(path, &file) != 0) return true;    // a link that leads nowhere yet
    *owner = file.st_uid;
    return file.st_uid == us || file.st_uid == 0;
}

// The current directory, where a start by bare name finds its files first,
// is used only when it and its files are owned by the user who runs the
// engine or by root (git's rule for a repository of another user): a
// directory another user may fill must not choose the configuration or
// the book, nor lead the learn file and the saves elsewhere through links.
// False, with one line saying why, when it is passed over.
bool CurrentDirIsOurs() {
    uid_t owner = 0;
    const char* what = nullptr;
    if (!OwnedByUsOrRoot(".", &owner))
        what = "the directory";
    for (const char* name : {ConfigFileName, BookFileName, LearnFileName, SaveFileName})
        if (!what && !OwnedByUsOrRoot(name, &owner)) what = name;
    if (!what) return true;
    char here[PathSize];
    if (!getcwd(here, sizeof here)) snprintf(here, sizeof here, ".");
    fprintf(stderr, "# warning: %s not used: %s is owned by user %u, neither you nor root\n", here, what,
            unsigned(owner));
    return false;
}

// Finds the directory of tolvarn.cfg: the program directory of the start
// path; when that holds none (a start by bare name from PATH, or through a
// symlink elsewhere), or is a current directory of another user's, the
// directory of the real executable, then the data directory installed
// beside it. When none holds the file, the program directory, where it is
// then reported missing.
void FindDataDir() {
    char exeDir[PathSize], installed[PathSize];
    const char* found = programDir;
    struct stat link{};
    const bool passedOver = programDir[0] == 0 && lstat(ConfigFileName, &link) == 0 && !CurrentDirIsOurs();
    if (passedOver || !HoldsConfig(programDir)) {
        const bool exeKnown = RealExecutableDir(exeDir);
        if (passedOver && !exeKnown) {
            fprintf(stderr, "# error: the directory of the executable is not known\n");
            exit(1);
        }
        // passed over, the configuration is missing beside the executable
        if (passedOver) found = exeDir;
        if (exeKnown && HoldsConfig(exeDir))
            found = exeDir;
        else if (exeKnown && JoinDir(installed, exeDir, TV_DATA_DIR_FROM_BIN) && HoldsConfig(installed))
            found = installed;
    }
    CopyName(dataDir, found);
}

// Puts $XDG_DATA_HOME/tolvarn/, else ~/.local/share/tolvarn/, in dir, with
// make creating each missing part private to the user; false when there is
// no home or the directory is not there (cannot be made) or written.
bool UserDir(char* dir, bool make) {
    const char* xdg = getenv("XDG_DATA_HOME");
    bool fits;
    if (xdg && xdg[0] == '/') {
        fits = JoinDir(dir, xdg, "/tolvarn/");
    } else {
        const char* home = getenv("HOME");
        if (!home || !home[0]) {
            const passwd* user = getpwuid(getuid());
            home = user ? user->pw_dir : nullptr;
        }
        if (!home || !home[0]) return false;
        fits = JoinDir(dir, home, "/.local/share/tolvarn/");
    }
    if (!fits) return false;
    for (char* part = dir + 1; *part; part++) {
        if (*part != '/') continue;
        *part = 0;
        bool made = !make || mkdir(dir, 0700) == 0 || errno == EEXIST;
        *part = '/';
        if (!made) return false;
    }
    return IsWritableDir(dir);
}

// The learn file and the default save file go beside the configuration
// when that directory is writable, else into the per-user directory, which
// is made only for learning (without it, only one already there is used).
void ChooseWriteDir(bool learning) {
    if (IsWritableDir(dataDir) || !UserDir(writeDir, learning)) CopyName(writeDir, dataDir);
}


// Takes the learn file's lock and says so when it cannot be had.
void LockLearnFile(const char* learnPath) {
    // a session that ends before it wrote leaves no empty file it made
    if (!lockTaken) atexit(ReleaseSessionLock);
    lockTaken = true;
    instanceCheck = LockForSession(learnPath);
    const int lockError = errno;
    if (instanceCheck == 1) {
        printf("# warning: learn file write disable \n");
        ReportFileError(learnPath, lockError);
    }
    if (instanceCheck == 2) printf("# warning: tolvarn(2): learn file write disable \n");
}

// ---------------------------------------------------------------------------
// start-up and shutdown

// A learn file that reads and holds at least one record.
bool LearnFileUsable(const char* path, int* read) {
    *read = LearnFileRead(path);
    return *read && LearnEntryCount() > 0;
}

// Reads the learn file into the tree; false, with the tree emptied and the
// start-up line written, when it gives nothing to use: missing, unreadable,
// damaged, or without a single record (the book is then read). A damaged
// file is first kept under the name with ".bad" appended, so that the
// shutdown cannot write over it; where it cannot be kept, the shutdown
// leaves it alone.
bool ReadLearnFile(const char* path) {
    int read = 0;
    if (LearnFileUsable(path, &read)) return true;
    const int error = read ? 0 : errno;
    const int rejected = LearnFileRejected();
    LearnClear();
    fprintf(stderr, "# learn file notfound, load book-file \n");
    if (rejected) {
        char kept[PathSize + 8];
        if (KeepFileAs(path, ".bad", kept, sizeof kept)) {
            fprintf(stderr, "# %s: damaged, kept as %s\n", path, kept);
            // the lock was on the file now kept: the name gets a file of its own
            if (lockTaken && instanceCheck == 0) LockLearnFile(path);
        } else {
            fprintf(stderr, "# %s: damaged, left as it is and not written at the end: %s\n", path,
                    FileErrorText(errno));
            keepDamagedLearnFile = 1;
        }
    } else if (error != 0 && error != ENOENT) {
        ReportFileError(path, error);
        // a file that is there but could not be read in full (too little
        // memory, a read error, no right to read it) is not replaced
        struct stat there;
        if (stat(path, &there) == 0 && S_ISREG(there.st_mode)) {
            learnFileUnread = 1;
            printf("# warning: learn file write disable \n");
        }
    }
    return false;
}

// Reads the learn file where it is written. In the per-user directory that
// holds none yet (or an empty one, as the lock leaves), the one beside the
// configuration is read instead (only read: a damaged one there is not ours
// to keep aside).
bool ReadLearnFiles() {
    const char* own = MakeFilePath(writeDir, LearnFileName);
    struct stat ownFile;
    if (strcmp(writeDir, dataDir) != 0 && (stat(own, &ownFile) != 0 || ownFile.st_size == 0)) {
        int read = 0;
        if (LearnFileUsable(MakeFilePath(dataDir, LearnFileName), &read)) {
            learnReadElsewhere = 1;
            return true;
        }
        LearnClear();
    }
    return ReadLearnFile(own);
}

// The fatal line of a "hash size" that is no size: the text found; for a
// text that reads as a size but holds more than its digits, such as "40x",
// " 40" or an unclosed "40, the line of the file with what is wrong there.
void ReportBadHashSize(const char* configPath) {
    const char* text = PropertyGet("hash size");
    const long loose = strtol(text, nullptr, 10);
    if (loose < MinHashSizeCode || loose > MaxHashSizeCode) {
        fprintf(stderr, "# error: \"hash size\"=%s   \n", text);
        return;
    }
    int closed = 1;
    const int line = PropertyLine("hash size", &closed);
    const size_t length = strcspn(text, "\r\n");
    if (!closed)
        fprintf(stderr, "# error: %s, line %d: no closing quote after hash size=\"%.*s\n", configPath, line,
                int(length), text);
    else
        fprintf(stderr, "# error: %s, line %d: hash size=\"%s\" is not a number from 32 to 61\n", configPath,
                line, text);
}

}  // namespace

void StartUp() {
    // a reader of standard output that goes away, or a file-size limit,
    // makes a write fail instead of ending the process
    signal(SIGPIPE, SIG_IGN);
    signal(SIGXFSZ, SIG_IGN);
    CatchShutdownSignals();
    setvbuf(stdout, nullptr, _IONBF, 0);
    setvbuf(stdin, nullptr, _IONBF, 0);
    FindDataDir();
    // reproducible sessions for the transcript tests: a fixed seed, a clock
    // that stands still
    if (const char* seed = getenv("TV_TEST_SEED")) searchSeed = strtoll(seed, nullptr, 10);
    if (const char* tick = getenv("TV_TEST_CLOCK")) TimerSetTestClock(strtoll(tick, nullptr, 10));
    printf("# Chess, %s, %s \n", TV_VERSION, __DATE__);
    const char* configPath = MakeFilePath(dataDir, ConfigFileName);
    if (!PropertyLoad(configPath)) {
        ReportFileFailure("conf.file not found\n", configPath, errno);
        exit(1);
    }
    // the learn file this copy writes is held for the whole session; with
    // learning off nothing is made for it
    ChooseWriteDir(LearningOn());
    if (LearningOn()) LockLearnFile(MakeFilePath(writeDir, LearnFileName));
    InitAttackTables();
    printf("# hash table init: \n");
    const int hash = HashInit(HashSizeCode(PropertyGet("hash size")));
    if (hash == HashBadSize) {
        ReportBadHashSize(configPath);
        exit(1);
    }
    if (hash == HashSmaller)
        fprintf(stderr, "# error: HashInit: out of memory for \"hash size\"=%s, a smaller table taken \n",
                PropertyGet("hash size"));
    printf("# get mem %" PRIu64 " byte(s) \n", HashBytes());
    ScoreInit(gameBoard, SessionSearch().eval);
    SetFenPosition(InitialFen);
    // the session's searches on as many threads as the configuration says
    if (const char* text = PropertyGet("threads"); *text) {
        const int threads = SearchThreadsFromText(text);
        if (threads < 0)
            fprintf(stderr, "# error: \"threads\"=%s is not a number from 1 to 64; one thread taken\n", text);
        SetSearchThreads(SessionSearch(), threads < 0 ? 1 : threads);
    }
    if (!ReadLearnFiles()) {
        const char* bookPath = MakeFilePath(dataDir, BookFileName);
        const BookErrorReport printError = [](int line, const char* token) {
            printf("#error: line %d, lexem %s\n", line, token);
        };
        if (!BookFileLoad(bookPath, printError)) {
            ReportFileFailure("book file notfound  \n", bookPath, errno);
            exit(1);
        }
    }
    CopyName(SaveGameName, MakeFilePath(writeDir, SaveFileName));
    printf("# <help> - help \n");
    printf("# move: ? \n");
}

bool LearningOn() { return strcmp(PropertyGet("learn file write"), "disable") != 0; }

void ShutDown() {
    if (!LearningOn()) {
        ReleaseSessionLock();
        return;
    }
    const char* path = MakeFilePath(writeDir, LearnFileName);
    // learning turned on after the start: the lock first, as at a start
    if (!lockTaken) LockLearnFile(path);
    if (instanceCheck != 0 || keepDamagedLearnFile || learnFileUnread) return;
    // a tree the learn file already holds is not written again
    if (!LearnTreeChanged() && !learnReadElsewhere) return;
    if (!LearnFileWrite(path)) {
        ReportFileFailure("error write learn file\n", path, errno);
        exit(1);
    }
}

const char* EngineFileOf(dev_t dev, ino_t ino) {
    struct Own {
        const char* dir;
        const char* name;
        const char* what;
    };
    const Own files[] = {{dataDir, ConfigFileName, "the engine's configuration"},
                         {dataDir, BookFileName, "the engine's opening book"},
                         {writeDir, LearnFileName, "the engine's learn file"},
                         {dataDir, LearnFileName, "the engine's learn file"}};
    for (const Own& own : files) {
        struct stat file{};
        if (stat(MakeFilePath(own.dir, own.name), &file) == 0 && file.st_dev == dev && file.st_ino == ino)
            return own.what;
    }
    return nullptr;
}

// The program directory is everything of the start path up to and
// including the last "/", or else the last "\", or nothing at all.
int SetProgramDir(const char* startPath) {
    if (!startPath) startPath = "";
    size_t length = strlen(startPath);
    if (length >= sizeof programDir) return 0;
    memcpy(programDir, startPath, length + 1);
    char* cut = strrchr(programDir, '/');
    if (!cut) cut = strrchr(programDir, '\\');
    if (cut)
        cut[1] = 0;
    else
        programDir[0] = 0;
    return 1;
}

// A path stays valid until eight more have been made. A path that does not
// fit ends the program with status 1 rather than overflow.
char* MakeFilePath(const char* dir, const char* name) {
    pathRingIndex = (pathRingIndex + 1) % PathRingSize;
    size_t dirLength = strlen(dir), nameLength = strlen(name);
    if (dirLength + nameLength >= PathSize) {
        fprintf(stderr, "# error: path of %s is too long\n", name);
        exit(1);
    }
    char* path = pathRing[pathRingIndex];
    memcpy(path, dir, dirLength);
    memcpy(path + dirLength, name, nameLength + 1);
    return path;
}

