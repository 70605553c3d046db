// Which copies keep each other from writing: those of one learn file, by
// its lock, wherever they run; other processes, whatever their name, and
// copies with learn files of their own never do.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <string>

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
    EXPECT_FALSE(FileExists(dir + "/tolvarn.lrn"));
    e2e::Send(first, "quit\n");
    EXPECT_EQ(e2e::Finish(first, 30).status, 0);
    EXPECT_TRUE(FileExists(dir + "/tolvarn.lrn"));
}

TEST_F(EngineTest, LockThatCannotBeHadWarnsWithoutHanging) {
    const std::string lockPath = dir + "/.tolvarn.lrn.lock";
    struct Case {
        const char* name;
        bool directory;        // the lock's name taken by a directory, else held by this test
        const char* warning;   // the line after the banner
        std::string err;       // standard error
    } cases[] = {
        {"held by another process", false, CopyWarning, LearnMissing},
        {"a directory in its place", true, NoLockWarning,
         "# " + dir + "/tolvarn.lrn: Is a directory\n" + LearnMissing},
    };
    for (const Case& c : cases) {
        int holder = -1;
        if (c.directory) {
            mkdir(lockPath.c_str(), 0755);
        } else {
            holder = open(lockPath.c_str(), O_RDONLY | O_CREAT, 0600);
            ASSERT_EQ(flock(holder, LOCK_EX), 0);
        }
        const auto start = std::chrono::steady_clock::now();
        Outcome run = Run("quit\n", 20);
        const auto took = std::chrono::steady_clock::now() - start;
        EXPECT_FALSE(run.timedOut) << c.name;
        EXPECT_EQ(run.status, 0) << c.name;
        EXPECT_LT(took, std::chrono::seconds(10)) << c.name;
        EXPECT_EQ(SecondLine(run.out), c.warning) << c.name << "\n" << run.out;
        EXPECT_EQ(run.err, c.err) << c.name;
        EXPECT_FALSE(FileExists(dir + "/tolvarn.lrn")) << c.name;
        if (holder >= 0) close(holder);
        rmdir(lockPath.c_str());
        unlink(lockPath.c_str());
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
