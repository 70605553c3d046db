// Which copies keep each other from writing: those of one learn file, by
// its lock, wherever they run; other processes, whatever their name, and
// copies with learn files of their own never do.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "harness.h"

using e2e::CountOf;
using e2e::Engine;
using e2e::FileExists;
using e2e::Outcome;
using e2e::WriteFile;

namespace {

constexpr const char* NoLockWarning = "# warning: learn file write disable \n";
constexpr const char* CopyWarning = "# warning: tolvarn(2): learn file write disable \n";
constexpr const char* LearnMissing = "# learn file notfound, load book-file \n";
constexpr int NoPidNamespace = 3;

void WriteScript(const std::string& path, const std::string& text) {
    WriteFile(path, text);
    chmod(path.c_str(), 0755);
}

// the line after the banner, or the empty text
std::string SecondLine(const std::string& out) {
    const size_t banner = out.find('\n');
    if (banner == std::string::npos) return "";
    const size_t end = out.find('\n', banner + 1);
    return end == std::string::npos ? "" : out.substr(banner + 1, end - banner);
}

// A directory wrap/ of dir with a script named tolvarn that starts the
// engine of dir in a PID namespace of its own with its own /proc, where it
// sees no other process at all, and with a ps first on PATH that lists two
// copies of tolvarn.
std::string IsolatingWrap(const std::string& dir) {
    const std::string wrap = dir + "/wrap";
    mkdir(wrap.c_str(), 0755);
    WriteScript(wrap + "/ps", "#!/bin/sh\nprintf '    1 ?  00:00:00 tolvarn\\n    7 ?  00:00:00 tolvarn\\n'\n");
    WriteScript(wrap + "/tolvarn", "#!/bin/sh\nunshare --pid --fork --mount-proc true 2>/dev/null || exit " +
                                       std::to_string(NoPidNamespace) + "\nPATH='" + wrap +
                                       "':\"$PATH\"; export PATH\nexec unshare --pid --fork --mount-proc '" + dir +
                                       "/tolvarn'\n");
    return wrap;
}

TEST_F(EngineTest, OtherProcessesAndCopiesOfOtherLearnFilesDoNotDisableTheWrite) {
    // a process named tolvarn that is no copy of this learn file, and a
    // real copy with a learn file of its own, both running meanwhile
    const std::string standIn = dir + "/stand-in";
    mkdir(standIn.c_str(), 0755);
    WriteScript(standIn + "/tolvarn", "#!/bin/sh\necho running\nread line\n");
    Engine named, elsewhere;
    e2e::StartEngine(named, standIn);
    ASSERT_TRUE(e2e::WaitForOutput(named, "running\n", 30));
    const std::string otherDir = e2e::MakeEngineDir();
    e2e::StartEngine(elsewhere, otherDir);
    ASSERT_TRUE(e2e::WaitForOutput(elsewhere, "# move: ? \n", 30));

    Outcome run = Run("quit\n");
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(CountOf(run.out, "warning"), 0) << run.out;
    EXPECT_TRUE(FileExists(dir + "/tolvarn.lrn"));
    e2e::Send(elsewhere, "quit\n");
    Outcome other = e2e::Finish(elsewhere, 30);
    EXPECT_EQ(CountOf(other.out, "warning"), 0) << other.out;
    EXPECT_TRUE(FileExists(otherDir + "/tolvarn.lrn"));
    e2e::Finish(named, 30);
    e2e::RemoveDir(otherDir);

    // a copy that sees no process list, or one full of copies, writes too
    const std::string wrap = IsolatingWrap(dir);
    unlink((dir + "/tolvarn.lrn").c_str());
    Outcome isolated = e2e::RunEngine(wrap, "quit\n");
    if (isolated.status == NoPidNamespace) GTEST_SKIP() << "no PID namespace here: " << isolated.err;
    EXPECT_EQ(isolated.status, 0);
    EXPECT_EQ(CountOf(isolated.out, "warning"), 0) << isolated.out;
    EXPECT_TRUE(FileExists(dir + "/tolvarn.lrn"));
}

TEST_F(EngineTest, CopiesThatCannotSeeEachOtherStillKeepToOneWriter) {
    const std::string wrap = IsolatingWrap(dir);
    if (e2e::RunEngine(wrap, "quit\n").status == NoPidNamespace) GTEST_SKIP() << "no PID namespace here";
    unlink((dir + "/tolvarn.lrn").c_str());
    Engine first, second;
    e2e::StartEngine(first, wrap);
    ASSERT_TRUE(e2e::WaitForOutput(first, "# move: ? \n", 30));
    e2e::StartEngine(second, wrap);
    ASSERT_TRUE(e2e::WaitForOutput(second, "# move: ? \n", 30));
    EXPECT_EQ(CountOf(first.outText, "warning"), 0) << first.outText;
    EXPECT_EQ(SecondLine(second.outText), CopyWarning) << second.outText;
    e2e::Send(second, "quit\n");
    EXPECT_EQ(e2e::Finish(second, 30).status, 0);
    EXPECT_EQ(e2e::ReadFile(dir + "/tolvarn.lrn"), "") << "the second copy wrote";
    e2e::Send(first, "quit\n");
    EXPECT_EQ(e2e::Finish(first, 30).status, 0);
    EXPECT_TRUE(FileExists(dir + "/tolvarn.lrn"));
}

// The lock lives on the learn file itself: whoever holds any name of it,
// a hard link in another directory or the file a symlink leads to, keeps a
// copy from writing; a lock that cannot be had names the learn file and the
// true reason; and what sits at the old lock file's name, another user's
// file in a shared directory among them, no longer matters.
TEST_F(EngineTest, LockThatCannotBeHadWarnsWithoutHanging) {
    const std::string learn = dir + "/tolvarn.lrn";
    const std::string store = dir + "/store";
    const std::string oldLock = dir + "/.tolvarn.lrn.lock";
    enum Setup { HeldHere, HeldByHardLink, HeldBehindSymlink, SymlinkLoop, IntoMissingDirectory,
                 OldLockOfAnotherUser, FifoAtOldLock, DirectoryAtOldLock };
    struct Case {
        const char* name;
        Setup setup;
        const char* warning;   // the line after the banner, or null for none
        std::string err;       // standard error
        bool writes;           // the learn file is written at the end
    } cases[] = {
        {"held by another process", HeldHere, CopyWarning, LearnMissing, false},
        {"held through a hard link elsewhere", HeldByHardLink, CopyWarning, LearnMissing, false},
        {"held at the file a symlink leads to", HeldBehindSymlink, CopyWarning, LearnMissing, false},
        {"a symlink loop", SymlinkLoop, NoLockWarning,
         "# " + learn + ": Too many levels of symbolic links\n" + LearnMissing + "# " + learn +
             ": Too many levels of symbolic links\n",
         false},
        {"a symlink into a directory that is not there", IntoMissingDirectory, NoLockWarning,
         "# " + learn + ": No such file or directory\n" + LearnMissing, false},
        {"another user's old lock file in a shared directory", OldLockOfAnotherUser, nullptr, LearnMissing, true},
        {"a FIFO at the old lock's name", FifoAtOldLock, nullptr, LearnMissing, true},
        {"a directory at the old lock's name", DirectoryAtOldLock, nullptr, LearnMissing, true},
    };
    for (const Case& c : cases) {
        int holder = -1;
        mkdir(store.c_str(), 0755);
        switch (c.setup) {
        case HeldHere:
            holder = open(learn.c_str(), O_RDONLY | O_CREAT, 0644);
            break;
        case HeldByHardLink:
            WriteFile(store + "/other.lrn", "");
            ASSERT_EQ(link((store + "/other.lrn").c_str(), learn.c_str()), 0);
            holder = open((store + "/other.lrn").c_str(), O_RDONLY);
            break;
        case HeldBehindSymlink:
            WriteFile(store + "/real.lrn", "");
            ASSERT_EQ(symlink("store/real.lrn", learn.c_str()), 0);
            holder = open((store + "/real.lrn").c_str(), O_RDONLY);
            break;
        case SymlinkLoop:
            ASSERT_EQ(symlink("tolvarn.lrn", learn.c_str()), 0);
            break;
        case IntoMissingDirectory:
            ASSERT_EQ(symlink("store/none/tolvarn.lrn", learn.c_str()), 0);
            break;
        case OldLockOfAnotherUser:
            chmod(dir.c_str(), 01777);
            ASSERT_GE(holder = open(oldLock.c_str(), O_RDONLY | O_CREAT, 0600), 0);
            if (geteuid() == 0) {
                ASSERT_EQ(fchown(holder, 65534, 65534), 0);
            }
            ASSERT_EQ(flock(holder, LOCK_EX), 0);  // held all the while
            break;
        case FifoAtOldLock:
            ASSERT_EQ(mkfifo(oldLock.c_str(), 0600), 0);
            break;
        case DirectoryAtOldLock:
            ASSERT_EQ(mkdir(oldLock.c_str(), 0755), 0);
            break;
        }
        if (c.setup == HeldHere || c.setup == HeldByHardLink || c.setup == HeldBehindSymlink) {
            ASSERT_GE(holder, 0) << c.name;
            ASSERT_EQ(flock(holder, LOCK_EX), 0) << c.name;
        }
        const auto start = std::chrono::steady_clock::now();
        Outcome run = Run("quit\n", 20);
        const auto took = std::chrono::steady_clock::now() - start;
        EXPECT_FALSE(run.timedOut) << c.name;
        EXPECT_EQ(run.status, 0) << c.name << "\n" << run.err;
        EXPECT_LT(took, std::chrono::seconds(10)) << c.name;
        if (c.warning != nullptr) {
            EXPECT_EQ(SecondLine(run.out), c.warning) << c.name << "\n" << run.out;
        } else {
            EXPECT_EQ(CountOf(run.out, "warning"), 0) << c.name << "\n" << run.out;
        }
        EXPECT_EQ(run.err, c.err) << c.name;
        struct stat learned {};
        const bool there = stat(learn.c_str(), &learned) == 0;
        EXPECT_EQ(there && learned.st_size > 0, c.writes) << c.name;
        if (holder >= 0) close(holder);
        chmod(dir.c_str(), 0755);
        unlink(learn.c_str());
        rmdir(oldLock.c_str());
        unlink(oldLock.c_str());
        std::filesystem::remove_all(store);
    }
}

// Two copies in two directories whose learn files are one file, through a
// hard link or a symlink: the second warns and leaves the file to the first,
// so that quitting both at once leaves the first copy's learning whole.
TEST_F(EngineTest, CopiesOnTwoNamesOfOneLearnFileKeepToOneWriter) {
    for (const bool hardLink : {true, false}) {
        const char* name = hardLink ? "hard link" : "symlink";
        unlink((dir + "/tolvarn.lrn").c_str());
        ASSERT_EQ(Run("quit\n").status, 0);
        const std::string otherDir = e2e::MakeEngineDir();
        const std::string first = dir + "/tolvarn.lrn", second = otherDir + "/tolvarn.lrn";
        ASSERT_EQ(hardLink ? link(first.c_str(), second.c_str()) : symlink(first.c_str(), second.c_str()), 0);
        Engine a, b;
        e2e::StartEngine(a, dir);
        ASSERT_TRUE(e2e::WaitForOutput(a, "# move: ? \n", 30)) << name;
        e2e::StartEngine(b, otherDir);
        ASSERT_TRUE(e2e::WaitForOutput(b, "# move: ? \n", 30)) << name;
        EXPECT_EQ(SecondLine(b.outText), CopyWarning) << name << "\n" << b.outText;
        // each learns a position of its own
        e2e::Send(a, "sd 2\nsetboard 4k3/8/8/8/8/8/4P3/4K3 w - -\ngo\n");
        e2e::Send(b, "sd 2\nsetboard 4k3/8/8/8/8/8/3QP3/4K3 w - -\ngo\n");
        ASSERT_TRUE(e2e::WaitForOutput(a, "\nmove ", 30)) << name;
        ASSERT_TRUE(e2e::WaitForOutput(b, "\nmove ", 30)) << name;
        e2e::Send(a, "quit\n");
        e2e::Send(b, "quit\n");
        EXPECT_EQ(e2e::Finish(a, 30).status, 0) << name;
        EXPECT_EQ(e2e::Finish(b, 30).status, 0) << name;
        // the next start reads it whole, with the first copy's position
        EXPECT_EQ(Run("quit\n").err, "") << name;
        EXPECT_NE(e2e::ReadFile(first).find("4k3/8/8/8/8/8/4P3/4K3 w"), std::string::npos) << name;
        EXPECT_EQ(e2e::ReadFile(first).find("4k3/8/8/8/8/8/3QP3/4K3 w"), std::string::npos) << name;
        e2e::RemoveDir(otherDir);
    }
}

// With learning off, by the configuration or by the interface, the engine
// makes no file for the learn file at all.
TEST_F(EngineTest, LearningOffMakesNoFile) {
    struct Case {
        const char* name;
        const char* config;
        const char* input;
    } cases[] = {
        {"the configuration's disable", "hash size=\"32\"\nlearn file write=\"disable\"\n", "quit\n"},
        {"UCI Learn false", e2e::DefaultConfig, "uci\nsetoption name Learn value false\nisready\nquit\n"},
    };
    for (const Case& c : cases) {
        WriteFile(dir + "/tolvarn.cfg", c.config);
        Outcome run = Run(c.input);
        EXPECT_EQ(run.status, 0) << c.name << "\n" << run.err;
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(dir)) names.push_back(entry.path().filename());
        std::sort(names.begin(), names.end());
        EXPECT_EQ(names, (std::vector<std::string>{"tolvarn", "tolvarn.bk", "tolvarn.cfg"})) << c.name;
    }
}

TEST_F(EngineTest, ALockOnTheDirectoryDoesNotStallQuitOrSave) {
    // anyone who may read the directory can lock it
    const int holder = open(dir.c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_EQ(flock(holder, LOCK_EX), 0);
    Outcome run = Run("save\nquit\n", 20);
    close(holder);
    EXPECT_FALSE(run.timedOut);
    EXPECT_EQ(run.status, 0);
    EXPECT_TRUE(FileExists(dir + "/tolvarn.lrn"));
    EXPECT_TRUE(FileExists(dir + "/tolvarn_save_game.dat"));
}

}  // namespace
