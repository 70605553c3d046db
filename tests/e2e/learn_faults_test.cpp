// The learn file under the faults an ordinary user meets: a session that
// learned nothing, temporaries left by a killed run, a learn file that
// cannot be read, too little memory for it.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "harness.h"

using e2e::CountOf;
using e2e::Engine;
using e2e::FileExists;
using e2e::Outcome;
using e2e::ReadFile;
using e2e::WriteFile;

namespace {

constexpr const char* NoWriteWarning = "# warning: learn file write disable \n";
constexpr uid_t Nobody = 65534;

struct FileStamp {
    ino_t inode;
    timespec modified;
    std::string bytes;
};

FileStamp StampOf(const std::string& path) {
    struct stat info {};
    stat(path.c_str(), &info);
    return {info.st_ino, info.st_mtim, ReadFile(path)};
}

bool Same(const FileStamp& a, const FileStamp& b) {
    return a.inode == b.inode && a.modified.tv_sec == b.modified.tv_sec && a.modified.tv_nsec == b.modified.tv_nsec &&
           a.bytes == b.bytes;
}

void WriteScript(const std::string& path, const std::string& text) {
    WriteFile(path, text);
    chmod(path.c_str(), 0755);
}

// A session that learns nothing new leaves the learn file alone, not even
// rewritten with the same bytes; one that learns writes it, and the same
// result learned again is no change.
TEST_F(EngineTest, ASessionThatLearnedNothingDoesNotWriteTheLearnFile) {
    const std::string learn = dir + "/tolvarn.lrn";
    const std::string search = "sd 3\nsetboard 4k3/8/8/8/8/8/4P3/4K3 w - -\ngo\nquit\n";
    ASSERT_EQ(Run("quit\n").status, 0);
    struct Case {
        const char* name;
        const char* input;
        bool writes;
    } cases[] = {
        {"quit at once", "quit\n", false},
        {"a user's moves only", "force\ne2e4\ne7e5\nquit\n", false},
        {"a new position searched", search.c_str(), true},
        {"the same search again", search.c_str(), false},
        {"UCI go infinite and stop", "uci\nposition startpos\ngo infinite\nstop\nquit\n", false},
    };
    for (const Case& c : cases) {
        const FileStamp before = StampOf(learn);
        Outcome run = Run(c.input);
        EXPECT_EQ(run.status, 0) << c.name << "\n" << run.err;
        EXPECT_EQ(!Same(before, StampOf(learn)), c.writes) << c.name;
        EXPECT_EQ(Run("quit\n").err, "") << c.name;
    }
}

// Temporaries that a killed run left beside the learn file go at the next
// start, only its own: the right name, the user's, and none that a running
// writer holds.
TEST_F(EngineTest, StaleTemporariesOfItsOwnGoAtStartUp) {
    ASSERT_EQ(Run("quit\n").status, 0);
    const std::string stale = dir + "/tolvarn.lrn.tmp.Ab12Cd";
    const std::string others = dir + "/tolvarn.lrn.tmp.Zz99Yy";
    const std::string held = dir + "/tolvarn.lrn.tmp.Hh77Gg";
    const std::string unlike[] = {dir + "/tolvarn.lrn.tmp.keep-me", dir + "/other.lrn.tmp.Ab12Cd",
                                  dir + "/tolvarn.lrn.tmp.Ab12C"};
    for (const std::string& path : {stale, others, held, unlike[0], unlike[1], unlike[2]})
        WriteFile(path, "left by a killed run");
    const bool root = geteuid() == 0;
    if (root) {
        ASSERT_EQ(chown(others.c_str(), Nobody, Nobody), 0);
    }
    const int writer = open(held.c_str(), O_RDONLY);
    ASSERT_EQ(flock(writer, LOCK_EX), 0);

    Engine engine;
    e2e::StartEngine(engine, dir);
    ASSERT_TRUE(e2e::WaitForOutput(engine, "# move: ? \n", 30));
    EXPECT_FALSE(FileExists(stale)) << "not removed at the start";
    if (root) {
        EXPECT_TRUE(FileExists(others)) << "another user's file removed";
    }
    EXPECT_TRUE(FileExists(held)) << "a running writer's temporary removed";
    for (const std::string& path : unlike) EXPECT_TRUE(FileExists(path)) << path;
    e2e::Send(engine, "quit\n");
    EXPECT_EQ(e2e::Finish(engine, 30).status, 0);
    close(writer);
}

// Runs the engine of dir as nobody (the tests run as root, whom no mode
// keeps from reading); the exit status 3 when that cannot be done here.
Outcome RunAsNobody(const std::string& dir, const std::string& input) {
    const std::string wrap = dir + "/as-nobody";
    mkdir(wrap.c_str(), 0755);
    WriteScript(wrap + "/tolvarn", "#!/bin/sh\nsetpriv --reuid=65534 --regid=65534 --clear-groups true || exit 3\n"
                                   "exec setpriv --reuid=65534 --regid=65534 --clear-groups '" + dir + "/tolvarn'\n");
    return e2e::RunEngine(wrap, input, 60);
}

// A learn file that is there but cannot be read in full is not replaced by
// the book's tree at the end: the start says why, and learning is not
// written. Root may read any file, so the engine runs as nobody for a file
// it may write but not read; strace fails a read part-way for the other.
TEST_F(EngineTest, ALearnFileThatCannotBeReadIsNeverReplaced) {
    chmod(dir.c_str(), 0777);
    const std::string learn = dir + "/tolvarn.lrn";
    ASSERT_EQ(Run("quit\n").status, 0);
    // learned positions the book knows nothing of
    ASSERT_EQ(Run("sd 2\nsetboard 4k3/8/8/8/8/8/4P3/4K3 w - -\ngo\nquit\n").status, 0);
    const std::string learned = ReadFile(learn);
    const std::string search = "sd 2\nsetboard 4k3/8/8/8/8/8/3QP3/4K3 w - -\ngo\nquit\n";
    struct Case {
        const char* name;
        std::string reason;
    } cases[] = {
        {"no right to read it", "Permission denied"},
        {"a read that fails part-way", "Input/output error"},
    };
    for (const Case& c : cases) {
        WriteFile(learn, learned);
        Outcome run;
        if (c.reason == "Permission denied") {
            if (geteuid() != 0) continue;  // a test of root's only
            ASSERT_EQ(chown(learn.c_str(), Nobody, Nobody), 0);
            ASSERT_EQ(chmod(learn.c_str(), 0200), 0);  // its owner may write it, not read it
            unlink((dir + "/.tolvarn.lrn.lock").c_str());  // as older versions left it, root's own
            run = RunAsNobody(dir, search);
            chmod(learn.c_str(), 0644);
            if (run.status == 3) {
                std::printf("setpriv cannot run the engine as nobody here: %s\n", run.err.c_str());
                continue;
            }
        } else {
            if (system("strace -V >/dev/null 2>&1") != 0) continue;  // tools/install-test-deps.sh
            const std::string wrap = dir + "/read-fails";
            mkdir(wrap.c_str(), 0755);
            WriteScript(wrap + "/tolvarn", "#!/bin/sh\nASAN_OPTIONS=detect_leaks=0; export ASAN_OPTIONS\n"
                                           "exec strace -f -o /dev/null -P '" + learn + "' -e trace=read "
                                           "-e inject=read:error=EIO:when=2 '" + dir + "/tolvarn'\n");
            run = e2e::RunEngine(wrap, search, 60);
        }
        EXPECT_EQ(run.status, 0) << c.name << "\n" << run.err;
        EXPECT_NE(run.out.find(NoWriteWarning), std::string::npos) << c.name << "\n" << run.out;
        EXPECT_NE(run.err.find("# " + learn + ": " + c.reason + "\n"), std::string::npos) << c.name << "\n" << run.err;
        EXPECT_EQ(CountOf(run.err, "damaged"), 0) << c.name << "\n" << run.err;
        EXPECT_EQ(ReadFile(learn), learned) << c.name << ": the book's tree was written over the learned one";
    }
}

// A directory whose tolvarn runs the engine of dir with an address space
// of limitKb at most.
std::string LimitedWrap(const std::string& dir, long limitKb) {
    const std::string wrap = dir + "/limited";
    mkdir(wrap.c_str(), 0755);
    WriteScript(wrap + "/tolvarn", "#!/bin/sh\nulimit -v " + std::to_string(limitKb) + " || exit 3\nexec '" + dir +
                                       "/tolvarn'\n");
    return wrap;
}

// A learn file larger than the memory the engine may have is no damaged
// file: the start says so, keeps it (no .bad), plays from the book and
// writes nothing over it at the end.
TEST_F(EngineTest, TooLittleMemoryForTheLearnFileKeepsIt) {
    // the least address space the engine starts in, found by halving
    ASSERT_EQ(Run("quit\n").status, 0);
    long low = 8 * 1024, high = 1024 * 1024;
    if (e2e::RunEngine(LimitedWrap(dir, high), "quit\n", 60).status != 0)
        GTEST_SKIP() << "the engine does not start under an address-space limit here";
    while (high - low > 1024) {
        const long middle = (low + high) / 2;
        (e2e::RunEngine(LimitedWrap(dir, middle), "quit\n", 60).status == 0 ? high : low) = middle;
    }
    const std::string wrap = LimitedWrap(dir, high + 16 * 1024);

    // some 40 MB of records: their block alone is more than the limit leaves
    const std::string learn = dir + "/tolvarn.lrn";
    std::string records = ReadFile(learn);
    ASSERT_FALSE(records.empty());
    std::string big;
    while (big.size() < (40u << 20)) big += records;
    WriteFile(learn, big);
    Outcome run = e2e::RunEngine(wrap, "sd 2\nsetboard 4k3/8/8/8/8/8/4P3/4K3 w - -\ngo\nquit\n", 60);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.err.find("# " + learn + ": Cannot allocate memory\n"), std::string::npos) << run.err;
    EXPECT_EQ(CountOf(run.err, "damaged"), 0) << run.err;
    EXPECT_NE(run.out.find(NoWriteWarning), std::string::npos) << run.out;
    EXPECT_FALSE(FileExists(learn + ".bad"));
    EXPECT_TRUE(ReadFile(learn) == big) << "the learn file was replaced";
    // with the memory there, it reads whole
    Outcome next = Run("quit\n");
    EXPECT_EQ(next.err, "");
}

}  // namespace
