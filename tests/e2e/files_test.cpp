// Start-up and shutdown around the four files: the configuration, the
// learn file with the book behind it, the start path and two copies of one
// learn file at once.
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "harness.h"

using e2e::CountOf;
using e2e::Engine;
using e2e::FileExists;
using e2e::Outcome;
using e2e::ReadFile;
using e2e::WriteFile;

namespace {

const char* const LearnMissing = "# learn file notfound, load book-file \n";

TEST_F(EngineTest, MissingConfigurationFileIsFatal) {
    // a copy of the binary in place of the symlink, so that the directory of
    // the real executable holds no configuration either
    unlink((dir + "/tolvarn").c_str());
    std::filesystem::copy_file(TV_ENGINE, dir + "/tolvarn");
    unlink((dir + "/tolvarn.cfg").c_str());
    Outcome run = Run("pos\n");
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "conf.file not found\n# " + dir + "/tolvarn.cfg: No such file or directory\n");
    // the banner only
    EXPECT_EQ(CountOf(run.out, "\n"), 1) << run.out;
    EXPECT_EQ(run.out.rfind("# Chess, ", 0), 0u);
}

TEST_F(EngineTest, BadHashSizeIsFatal) {
    struct Case {
        const char* config;
        const char* error;
    } cases[] = {
        {"hash size=\"10\"\n", "# error: \"hash size\"=10   \n"},
        {"play style=\"norm\"\n", "# error: \"hash size\"=   \n"},   // no such key at all
        // a number with more than its digits: the line and what is wrong there
        {"# c\nhash size=\"40x\"\n", "# error: ./tolvarn.cfg, line 2: hash size=\"40x\" is not a number from 32 to 61\n"},
        {"hash size=\" 40\"\n", "# error: ./tolvarn.cfg, line 1: hash size=\" 40\" is not a number from 32 to 61\n"},
        {"\n\nhash size=\"40\n", "# error: ./tolvarn.cfg, line 3: no closing quote after hash size=\"40\n"},
        {"hash size=40\r\n", "# error: ./tolvarn.cfg, line 1: no closing quote after hash size=\"40\n"},
    };
    for (const Case& c : cases) {
        WriteFile(dir + "/tolvarn.cfg", c.config);
        Outcome run = Run("pos\n");
        EXPECT_EQ(run.status, 1) << c.config;
        std::string err = run.err;
        const std::string path = dir + "/tolvarn.cfg";
        if (err.find(path) != std::string::npos) err.replace(err.find(path), path.size(), "./tolvarn.cfg");
        EXPECT_EQ(err, c.error) << c.config;
    }
}

TEST_F(EngineTest, LearnFileWrittenAtQuitAndReadAtTheNextStart) {
    Outcome first = Run("quit\n");
    EXPECT_EQ(first.status, 0);
    EXPECT_EQ(first.err, LearnMissing);
    ASSERT_TRUE(FileExists(dir + "/tolvarn.lrn"));
    std::string learned = ReadFile(dir + "/tolvarn.lrn");
    EXPECT_GT(learned.size(), 34u * 11);  // the eleven book positions at least
    // with the learn file present the book is not opened at all
    unlink((dir + "/tolvarn.bk").c_str());
    Outcome second = Run("quit\n");
    EXPECT_EQ(second.status, 0);
    EXPECT_EQ(second.err, "");
    EXPECT_EQ(ReadFile(dir + "/tolvarn.lrn").size(), learned.size());
}

TEST_F(EngineTest, EndOfInputWritesTheLearnFileToo) {
    EXPECT_EQ(Run("").status, 0);
    EXPECT_TRUE(FileExists(dir + "/tolvarn.lrn"));
}

TEST_F(EngineTest, DamagedLearnFileLoadsTheBookAndIsKept) {
    ASSERT_EQ(Run("quit\n").status, 0);
    std::string learned = ReadFile(dir + "/tolvarn.lrn");
    ASSERT_GT(learned.size(), 40u);
    learned[40] = char(learned[40] ^ 0x20);  // a text byte without its checksum
    WriteFile(dir + "/tolvarn.lrn", learned);
    const std::string path = dir + "/tolvarn.lrn";
    Outcome run = Run("quit\n");
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, std::string(LearnMissing) + "# " + path + ": damaged, kept as " + path + ".bad\n");
    // the damaged bytes are kept aside; the new file is whole again
    EXPECT_EQ(ReadFile(path + ".bad"), learned);
    Outcome next = Run("quit\n");
    EXPECT_EQ(next.err, "");
    EXPECT_EQ(ReadFile(path + ".bad"), learned);
}

TEST_F(EngineTest, EveryDamagedLearnFileIsKept) {
    const std::string path = dir + "/tolvarn.lrn";
    const std::vector<std::string> names = {path + ".bad", path + ".bad.1", path + ".bad.2"};
    for (size_t round = 0; round < names.size(); round++) {
        const std::string damaged(40 + round, 'x');
        WriteFile(path, damaged);
        Outcome run = Run("quit\n");
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(run.err, std::string(LearnMissing) + "# " + path + ": damaged, kept as " + names[round] + "\n");
        for (size_t kept = 0; kept <= round; kept++)
            EXPECT_EQ(ReadFile(names[kept]), std::string(40 + kept, 'x')) << names[kept];
    }
}

TEST_F(EngineTest, DamagedLearnFileThatCannotBeKeptIsLeftAlone) {
    // a symlink out of the directory, as an unpacked archive may bring one:
    // neither the link nor what it leads to is renamed or written
    const std::string path = dir + "/tolvarn.lrn";
    const std::string notes = dir + "/notes/notes.txt";
    mkdir((dir + "/notes").c_str(), 0755);
    mkdir((dir + "/game").c_str(), 0755);
    WriteFile(notes, "my notes, no learn file\n");
    const std::string game = dir + "/game";
    symlink(TV_ENGINE, (game + "/tolvarn").c_str());
    WriteFile(game + "/tolvarn.cfg", e2e::DefaultConfig);
    WriteFile(game + "/tolvarn.bk", e2e::DefaultBook);
    symlink("../notes/notes.txt", (game + "/tolvarn.lrn").c_str());
    Outcome run = e2e::RunEngine(game, "quit\n");
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, std::string(LearnMissing) + "# " + game +
                           "/tolvarn.lrn: damaged, left as it is and not written at the end: "
                           "reached through a symbolic link\n");
    EXPECT_EQ(ReadFile(notes), "my notes, no learn file\n");
    EXPECT_TRUE(std::filesystem::is_symlink(game + "/tolvarn.lrn"));
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir + "/notes"),
                            std::filesystem::directory_iterator()), 1);
}

TEST_F(EngineTest, LinksPlantedInASharedStickyDirectoryAreNotWrittenThrough) {
    // a directory anyone may write, sticky as /tmp is, where the engine is
    // started; another user's links there lead to this user's files
    const std::string shared = dir + "/shared";
    mkdir(shared.c_str(), 0755);
    chmod(shared.c_str(), 01777);
    symlink(TV_ENGINE, (shared + "/tolvarn").c_str());
    WriteFile(shared + "/tolvarn.cfg", e2e::DefaultConfig);
    WriteFile(shared + "/tolvarn.bk", e2e::DefaultBook);
    ASSERT_EQ(Run("save\nquit\n").status, 0);
    const std::string learned = ReadFile(dir + "/tolvarn.lrn");
    const std::string saved = ReadFile(dir + "/tolvarn_save_game.dat");
    const uid_t other = geteuid() == 12345 ? 12346 : 12345;
    struct Case {
        const char* name;
        std::string victim;   // what the planted learn-file link leads to
        std::string err;      // standard error of the run
        const char* warning;  // the line after the banner, or nullptr
    } cases[] = {
        {"a learn file", learned,
         "# " + shared + "/tolvarn.lrn: a symbolic link of another user in a sticky shared directory, not followed\n" +
             "# error write file saved.dat \n# saved.dat: a symbolic link of another user in a sticky shared "
             "directory, not followed\n",
         "# warning: learn file write disable \n"},
        {"a file of other use", "export PATH\n",
         "# " + shared + "/tolvarn.lrn: a symbolic link of another user in a sticky shared directory, not followed\n" +
             LearnMissing + "# " + shared +
             "/tolvarn.lrn: damaged, left as it is and not written at the end: reached through a symbolic link\n" +
             "# error write file saved.dat \n# saved.dat: a symbolic link of another user in a sticky shared "
             "directory, not followed\n",
         "# warning: learn file write disable \n"},
    };
    for (const Case& c : cases) {
        const std::string victim = dir + "/victim";
        const std::string victimSave = dir + "/victim.dat";
        WriteFile(victim, c.victim);
        WriteFile(victimSave, saved);
        for (const char* name : {"/tolvarn.lrn", "/saved.dat"}) unlink((shared + name).c_str());
        symlink("../victim", (shared + "/tolvarn.lrn").c_str());
        symlink("../victim.dat", (shared + "/saved.dat").c_str());
        lchown((shared + "/tolvarn.lrn").c_str(), other, other);
        lchown((shared + "/saved.dat").c_str(), other, other);
        Outcome run = e2e::RunEngine(shared, "force\ne2e4\nsave saved.dat\nquit\n");
        EXPECT_EQ(run.status, 0) << c.name;
        EXPECT_EQ(run.err, c.err) << c.name;
        EXPECT_NE(run.out.find(c.warning), std::string::npos) << c.name << "\n" << run.out;
        EXPECT_EQ(ReadFile(victim), c.victim) << c.name;
        EXPECT_EQ(ReadFile(victimSave), saved) << c.name;
        EXPECT_FALSE(FileExists(victim + ".bad")) << c.name;
    }
    // a link of the user's own there is followed
    unlink((shared + "/saved.dat").c_str());
    symlink("../victim.dat", (shared + "/saved.dat").c_str());
    Outcome own = e2e::RunEngine(shared, "force\ne2e4\nsave saved.dat\n");
    EXPECT_NE(ReadFile(dir + "/victim.dat"), saved);
}

TEST_F(EngineTest, LearnFileWithoutRecordsCountsAsMissing) {
    // an empty book teaches nothing: the learn file written holds no records
    WriteFile(dir + "/tolvarn.bk", "");
    ASSERT_EQ(Run("quit\n").status, 0);
    ASSERT_TRUE(FileExists(dir + "/tolvarn.lrn"));
    EXPECT_EQ(ReadFile(dir + "/tolvarn.lrn"), "");
    // with the book back, the empty learn file does not stop it from being read
    WriteFile(dir + "/tolvarn.bk", e2e::DefaultBook);
    Outcome run = Run("quit\n");
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, LearnMissing);
    EXPECT_GT(ReadFile(dir + "/tolvarn.lrn").size(), 34u * 11);
    EXPECT_FALSE(FileExists(dir + "/tolvarn.lrn.bad"));
}

TEST_F(EngineTest, BookThatCannotBeReadIsFatal) {
    unlink((dir + "/tolvarn.bk").c_str());
    mkdir((dir + "/tolvarn.bk").c_str(), 0755);  // opens, but reads nothing
    Outcome run = Run("pos\n");
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, std::string(LearnMissing) + "book file notfound  \n# " + dir + "/tolvarn.bk: Is a directory\n");
    EXPECT_FALSE(FileExists(dir + "/tolvarn.lrn"));
}

TEST_F(EngineTest, MissingLearnAndBookFilesAreFatal) {
    unlink((dir + "/tolvarn.bk").c_str());
    Outcome run = Run("pos\n");
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, std::string(LearnMissing) + "book file notfound  \n# " + dir +
                           "/tolvarn.bk: No such file or directory\n");
    EXPECT_FALSE(FileExists(dir + "/tolvarn.lrn"));
}

TEST_F(EngineTest, LearnFileWriteDisabled) {
    WriteFile(dir + "/tolvarn.cfg", std::string(e2e::DefaultConfig) + "learn file write=\"disable\"\n");
    EXPECT_EQ(Run("quit\n").status, 0);
    EXPECT_FALSE(FileExists(dir + "/tolvarn.lrn"));
    // unquoted, the value keeps its newline and no longer disables
    WriteFile(dir + "/tolvarn.cfg", std::string(e2e::DefaultConfig) + "learn file write=disable\n");
    EXPECT_EQ(Run("quit\n").status, 0);
    EXPECT_TRUE(FileExists(dir + "/tolvarn.lrn"));
}

TEST_F(EngineTest, LearnFileThatCannotBeWrittenEndsWithStatusOne) {
    mkdir((dir + "/tolvarn.lrn").c_str(), 0755);  // a directory in its place
    Outcome run = Run("quit\n");
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, std::string(LearnMissing) + "# " + dir + "/tolvarn.lrn: Is a directory\n" +
                           "error write learn file\n# " + dir + "/tolvarn.lrn: Is a directory\n");
}

TEST_F(EngineTest, StartPathWithoutSeparatorUsesTheWorkingDirectory) {
    Outcome bare = e2e::RunEngine(dir, "save\nquit\n", 60, "tolvarn");
    EXPECT_EQ(bare.status, 0);
    EXPECT_EQ(bare.err, LearnMissing);
    EXPECT_TRUE(FileExists(dir + "/tolvarn_save_game.dat"));
    Outcome dotted = e2e::RunEngine(dir, "force\ne2e4\nsave\nnew\nload ./tolvarn_save_game.dat\ngetmoves\n", 60,
                                    "./tolvarn");
    EXPECT_EQ(dotted.status, 0);
    EXPECT_EQ(dotted.err, "");  // the learn file of the first run is read
    EXPECT_NE(dotted.out.find("# move: ? \ne2e4 \n"), std::string::npos);
}

// Makes nested directories below base until the path, with a trailing
// slash, is length characters long.
std::string DirectoryOfLength(std::string base, size_t length) {
    mkdir(base.c_str(), 0755);
    while (base.size() + 1 < length) {
        size_t part = std::min<size_t>(200, length - base.size() - 2);
        if (part == 0) part = 1;
        base += '/';
        base.append(part, 'd');
        mkdir(base.c_str(), 0755);
    }
    return base + "/";
}

TEST_F(EngineTest, StartPathOrFilePathTooLong) {
    Outcome start = e2e::RunEngine(dir, "quit\n", 60, std::string(1100, 'x') + "/tolvarn");
    EXPECT_EQ(start.status, 1);
    EXPECT_EQ(CountOf(start.err, "\n"), 1);
    EXPECT_NE(start.err.find("too long"), std::string::npos);
    EXPECT_EQ(start.out, "");

    // real directories whose paths leave room for tolvarn_save_game.dat
    // (1023 characters with the name) or one character too few
    for (size_t length : {size_t(1002), size_t(1003)}) {
        std::string deep = DirectoryOfLength(dir + "/" + std::to_string(length), length);
        ASSERT_EQ(deep.size(), length);
        WriteFile(deep + "tolvarn.cfg", e2e::DefaultConfig);
        WriteFile(deep + "tolvarn.bk", e2e::DefaultBook);
        Outcome made = e2e::RunEngine(dir, "save\nquit\n", 60, deep + "tolvarn");
        if (length == 1002) {
            EXPECT_EQ(made.status, 0) << made.err;
            EXPECT_TRUE(FileExists(deep + "tolvarn_save_game.dat"));
        } else {
            EXPECT_EQ(made.status, 1);
            EXPECT_NE(made.err.find(LearnMissing), std::string::npos) << made.err;  // got as far as the book
            EXPECT_NE(made.err.find("tolvarn_save_game.dat is too long\n"), std::string::npos) << made.err;
        }
    }
}

const char* const CopyWarning = "# warning: tolvarn(2): learn file write disable \n";

// The line after the banner, or the empty text.
std::string SecondLine(const std::string& out) {
    const size_t banner = out.find('\n');
    if (banner == std::string::npos) return "";
    const size_t end = out.find('\n', banner + 1);
    return end == std::string::npos ? "" : out.substr(banner + 1, end - banner);
}

TEST_F(EngineTest, TwoCopiesOfOneLearnFileOnlyTheFirstWritesAndTheSecondWarns) {
    Engine first, second;
    e2e::StartEngine(first, dir);
    ASSERT_TRUE(e2e::WaitForOutput(first, "# move: ? \n", 30));
    e2e::StartEngine(second, dir);
    ASSERT_TRUE(e2e::WaitForOutput(second, "# move: ? \n", 30));
    e2e::Send(second, "quit\n");
    Outcome rs = e2e::Finish(second, 30);
    EXPECT_EQ(rs.status, 0);
    EXPECT_EQ(SecondLine(rs.out), CopyWarning) << rs.out;
    // the file the first copy holds is still the empty one it made
    EXPECT_EQ(ReadFile(dir + "/tolvarn.lrn"), "") << "the second copy wrote";
    e2e::Send(first, "quit\n");
    Outcome rf = e2e::Finish(first, 30);
    EXPECT_EQ(rf.status, 0);
    EXPECT_EQ(CountOf(rf.out, "warning"), 0) << rf.out;
    EXPECT_TRUE(FileExists(dir + "/tolvarn.lrn")) << "the first copy did not write";
    // once both are gone the next copy holds the file again
    Outcome next = Run("quit\n");
    EXPECT_EQ(CountOf(next.out, "warning"), 0) << next.out;
    EXPECT_EQ(next.err, "");
}

TEST_F(EngineTest, OneCopyAloneDoesNotWarn) {
    Outcome run = Run("quit\n");
    EXPECT_EQ(CountOf(run.out, "warning"), 0) << run.out;
    EXPECT_TRUE(FileExists(dir + "/tolvarn.lrn"));
}

// Waits up to timeoutSeconds for the engine to end while its standard
// input stays open; -1 when it had to be killed or ended by a signal.
int ExitStatusWithInputOpen(Engine& engine, int timeoutSeconds) {
    int status = 0;
    const bool done = e2e::WaitForExit(engine, timeoutSeconds * 1000, &status);
    for (int* fd : {&engine.in, &engine.out, &engine.err})
        if (*fd >= 0) close(*fd), *fd = -1;
    return done && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST_F(EngineTest, ReaderOfStandardOutputGoneEndsTheSessionAsTheEndOfInput) {
    // started with the default action for SIGPIPE, as a shell starts it
    void (*kept)(int) = signal(SIGPIPE, SIG_DFL);
    Engine engine;
    e2e::StartEngine(engine, dir);
    signal(SIGPIPE, kept);
    ASSERT_TRUE(e2e::WaitForOutput(engine, "# move: ? \n", 30));
    close(engine.out);
    engine.out = -1;
    e2e::Send(engine, "help\n");
    EXPECT_EQ(ExitStatusWithInputOpen(engine, 30), 0);
    EXPECT_TRUE(FileExists(dir + "/tolvarn.lrn")) << "the session's learning is written";
}

TEST_F(EngineTest, CopiesThatCannotSeeEachOtherQuitTogetherAndLeaveAWholeLearnFile) {
    // the shipped book makes a learn file big enough for the writes to meet
    const std::string book = ReadFile(TV_SOURCE_DIR "/data/tolvarn.bk");
    if (book.empty()) GTEST_SKIP() << "no shipped book";
    WriteFile(dir + "/tolvarn.bk", book);
    // each copy in a PID namespace of its own with its own /proc: neither
    // sees the other, whether it reads /proc or asks ps
    const std::string wrap = dir + "/apart";
    mkdir(wrap.c_str(), 0755);
    WriteFile(wrap + "/tolvarn", "#!/bin/sh\nunshare --pid --fork --mount-proc true 2>/dev/null || exit 3\n"
                                 "exec unshare --pid --fork --mount-proc '" + dir + "/tolvarn'\n");
    chmod((wrap + "/tolvarn").c_str(), 0755);
    if (e2e::RunEngine(wrap, "quit\n").status == 3) GTEST_SKIP() << "no PID namespace for each copy here";
    for (int round = 0; round < 11; round++) {
        Engine a, b;
        e2e::StartEngine(a, wrap);
        e2e::StartEngine(b, wrap);
        // each learns a position of its own, so their files differ
        e2e::Send(a, "st 0.05\nsetboard 4k3/8/8/8/8/8/4P3/4K3 w - -\ngo\n");
        e2e::Send(b, "st 0.05\nsetboard 4k3/8/8/8/8/8/3QP3/4K3 w - -\ngo\n");
        ASSERT_TRUE(e2e::WaitForOutput(a, "\nmove ", 30));
        ASSERT_TRUE(e2e::WaitForOutput(b, "\nmove ", 30));
        e2e::Send(a, "quit\n");
        e2e::Send(b, "quit\n");
        Outcome ra = e2e::Finish(a, 60), rb = e2e::Finish(b, 60);
        EXPECT_EQ(ra.status, 0) << ra.err;
        EXPECT_EQ(rb.status, 0) << rb.err;
        // the next start reads the learn file whole
        Outcome next = Run("quit\n");
        ASSERT_EQ(next.err, "") << "round " << round;
    }
    EXPECT_FALSE(FileExists(dir + "/tolvarn.lrn.bad"));
    int leftOver = 0;
    for (const auto& entry : std::filesystem::directory_iterator(dir))
        leftOver += entry.path().filename().string().rfind("tolvarn.lrn.", 0) == 0;
    EXPECT_EQ(leftOver, 0) << "temporaries left behind";
}

}  // namespace

namespace {

const char* const NotRegular = ": not a regular file (a FIFO, device or socket)\n";

TEST_F(EngineTest, NoHangOnAFifoOrDeviceInPlaceOfAFile) {
    struct Case {
        const char* name;
        const char* file;      // replaced by a FIFO, or a link to /dev/null
        bool device;
        const char* input;
        int status;
        std::string err;
    } cases[] = {
        {"learn file FIFO", "tolvarn.lrn", false, "quit\n", 1,
         std::string(LearnMissing) + "# " + dir + "/tolvarn.lrn" + NotRegular + "error write learn file\n# " + dir +
             "/tolvarn.lrn" + NotRegular},
        {"learn file device", "tolvarn.lrn", true, "quit\n", 1,
         std::string(LearnMissing) + "# " + dir + "/tolvarn.lrn" + NotRegular + "error write learn file\n# " + dir +
             "/tolvarn.lrn" + NotRegular},
        {"configuration FIFO", "tolvarn.cfg", false, "quit\n", 1,
         "conf.file not found\n# " + dir + "/tolvarn.cfg" + NotRegular},
        {"book FIFO", "tolvarn.bk", false, "quit\n", 1,
         std::string(LearnMissing) + "book file notfound  \n# " + dir + "/tolvarn.bk" + NotRegular},
        {"save file FIFO", "game.dat", false, "load game.dat\nsave game.dat\nquit\n", 0,
         std::string(LearnMissing) + "# error open file game.dat \n# game.dat" + NotRegular +
             "# error write file game.dat \n# game.dat" + NotRegular},
    };
    for (const Case& c : cases) {
        const std::string path = dir + "/" + c.file;
        const std::string kept = ReadFile(path);
        unlink(path.c_str());
        unlink((dir + "/tolvarn.lrn").c_str());
        if (c.device)
            symlink("/dev/null", path.c_str());
        else
            mkfifo(path.c_str(), 0644);
        Outcome run = Run(c.input, 20);
        EXPECT_FALSE(run.timedOut) << c.name;
        EXPECT_EQ(run.status, c.status) << c.name;
        EXPECT_EQ(run.err, c.err) << c.name;
        unlink(path.c_str());
        if (!kept.empty()) WriteFile(path, kept);
    }

    // a FIFO put in place of the learn file while the engine runs
    unlink((dir + "/tolvarn.lrn").c_str());
    Engine engine;
    e2e::StartEngine(engine, dir);
    ASSERT_TRUE(e2e::WaitForOutput(engine, "# move: ? \n", 30));
    unlink((dir + "/tolvarn.lrn").c_str());  // the empty file that holds the lock
    mkfifo((dir + "/tolvarn.lrn").c_str(), 0644);
    e2e::Send(engine, "quit\n");
    Outcome run = e2e::Finish(engine, 20);
    EXPECT_FALSE(run.timedOut);
    EXPECT_EQ(run.err, std::string(LearnMissing) + "error write learn file\n# " + dir + "/tolvarn.lrn" + NotRegular);
}

}  // namespace

namespace {

// A learn file with a second name is written in place. A run killed at
// each step of that write (strace stops it at the n-th call of each kind)
// leaves a file the next start reads whole: the old records or the new.
TEST_F(EngineTest, KillDuringAnInPlaceWriteLeavesOneWholeVersion) {
    if (system("strace -V >/dev/null 2>&1") != 0) GTEST_SKIP() << "no strace (tools/install-test-deps.sh)";
    ASSERT_EQ(Run("quit\n").status, 0);
    const std::string path = dir + "/tolvarn.lrn";
    const std::string old = ReadFile(path);
    ASSERT_FALSE(old.empty());
    ASSERT_EQ(link(path.c_str(), (dir + "/other-name.lrn").c_str()), 0);
    int kills = 0;
    for (const char* call : {"pwrite64", "fsync", "ftruncate"}) {
        for (int n = 1;; n++) {
            ASSERT_LT(n, 50) << call << ": the write never ends";
            WriteFile(path, old);  // in place: both names keep the old records
            const std::string wrap = dir + "/strace-" + call;
            mkdir(wrap.c_str(), 0755);
            // (the leak check at the exit of a sanitizer build refuses to run under strace)
            WriteFile(wrap + "/tolvarn", "#!/bin/sh\nASAN_OPTIONS=detect_leaks=0; export ASAN_OPTIONS\nexec strace -f -o /dev/null -e trace=" + std::string(call) +
                                             " -e inject=" + call + ":signal=SIGKILL:when=" + std::to_string(n) +
                                             " '" + dir + "/tolvarn'\n");
            chmod((wrap + "/tolvarn").c_str(), 0755);
            // the search teaches a new position, so the new version is longer
            Outcome run = e2e::RunEngine(wrap, "sd 2\nsetboard 4k3/8/8/8/8/8/4P3/4K3 w - -\ngo\nquit\n", 60);
            ASSERT_FALSE(run.timedOut);
            const bool killed = run.status == -1;
            if (!killed) {
                EXPECT_EQ(run.status, 0) << call << " " << n << "\n" << run.err;
            }
            kills += killed;
            Outcome next = Run("quit\n");
            EXPECT_EQ(next.err, "") << call << " " << n << (killed ? " killed" : "");
            EXPECT_GE(ReadFile(path).size(), old.size()) << call << " " << n;
            EXPECT_EQ(ReadFile(dir + "/other-name.lrn"), ReadFile(path)) << call << " " << n;
            if (!killed) break;
        }
    }
    EXPECT_GE(kills, 5) << "the writes were not cut short";
}

}  // namespace
