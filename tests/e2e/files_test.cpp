// Start-up and shutdown around the four files: the configuration, the
// learn file with the book behind it, the start path and the running-copy
// check with two engines at once.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <string>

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
    unlink((dir + "/tolvarn.cfg").c_str());
    Outcome run = Run("pos\n");
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "conf.file not found\n");
    EXPECT_EQ(CountOf(run.out, "\n"), 1) << run.out;  // the banner only
    EXPECT_EQ(run.out.rfind("# Chess, ", 0), 0u);
}

TEST_F(EngineTest, BadHashSizeIsFatal) {
    struct Case {
        const char* config;
        const char* error;
    } cases[] = {
        {"hash size=\"10\"\n", "# error: \"hash size\"=10   \n"},
        {"play style=\"norm\"\n", "# error: \"hash size\"=   \n"},   // no such key at all
    };
    for (const Case& c : cases) {
        WriteFile(dir + "/tolvarn.cfg", c.config);
        Outcome run = Run("pos\n");
        EXPECT_EQ(run.status, 1) << c.config;
        EXPECT_EQ(run.err, c.error) << c.config;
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

TEST_F(EngineTest, DamagedLearnFileLoadsTheBook) {
    ASSERT_EQ(Run("quit\n").status, 0);
    std::string learned = ReadFile(dir + "/tolvarn.lrn");
    ASSERT_GT(learned.size(), 40u);
    learned[40] = char(learned[40] ^ 0x20);  // a text byte without its checksum
    WriteFile(dir + "/tolvarn.lrn", learned);
    Outcome run = Run("quit\n");
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, LearnMissing);
}

TEST_F(EngineTest, MissingLearnAndBookFilesAreFatal) {
    unlink((dir + "/tolvarn.bk").c_str());
    Outcome run = Run("pos\n");
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, std::string(LearnMissing) + "book file notfound  \n");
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

TEST_F(EngineTest, LearnFileThatCannotBeWritten) {
    mkdir((dir + "/tolvarn.lrn").c_str(), 0755);  // a directory in its place
    Outcome run = Run("quit\n");
    EXPECT_EQ(run.status, 0);
    EXPECT_NE(run.err.find("error write learn file\n"), std::string::npos) << run.err;
}

TEST_F(EngineTest, StartPathWithoutSeparatorUsesTheWorkingDirectory) {
    Outcome bare = e2e::RunEngine(dir, "save\nquit\n", 60, "tolvarn");
    EXPECT_EQ(bare.status, 0);
    EXPECT_EQ(bare.err, LearnMissing);
    EXPECT_TRUE(FileExists(dir + "/tolvarn_save_game.dat"));
    Outcome dotted = e2e::RunEngine(dir, "force\ne2e4\nsave\nnew\nload ./tolvarn_save_game.dat\ngetmoves\n", 60,
                                    "./tolvarn");
    EXPECT_EQ(dotted.status, 0);
    EXPECT_EQ(dotted.err, "");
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

// A stand-in copy: a script named tolvarn that says it runs, then waits
// for its standard input to end. The engines read the process list at once
// when they start, so a copy known to be running is what both must see.
void StartStandInCopy(Engine& copy, const std::string& dir) {
    const std::string standIn = dir + "/stand-in";
    mkdir(standIn.c_str(), 0755);
    WriteFile(standIn + "/tolvarn", "#!/bin/sh\necho running\nread line\n");
    chmod((standIn + "/tolvarn").c_str(), 0755);
    e2e::StartEngine(copy, standIn);
    ASSERT_TRUE(e2e::WaitForOutput(copy, "running\n", 30));
}

TEST_F(EngineTest, TwoCopiesAtOnceBothWarnAndNeitherWritesTheLearnFile) {
    Engine other, a, b;
    StartStandInCopy(other, dir);
    e2e::StartEngine(a, dir);
    e2e::StartEngine(b, dir);
    const char* warning = "# warning: tolvarn(2): learn file write disable \n";
    EXPECT_TRUE(e2e::WaitForOutput(a, "# move: ? \n", 30));
    EXPECT_TRUE(e2e::WaitForOutput(b, "# move: ? \n", 30));
    e2e::Send(a, "quit\n");
    e2e::Send(b, "quit\n");
    Outcome ra = e2e::Finish(a, 30), rb = e2e::Finish(b, 30);
    e2e::Finish(other, 30);
    EXPECT_EQ(ra.status, 0);
    EXPECT_EQ(rb.status, 0);
    for (const Outcome* r : {&ra, &rb}) {
        size_t banner = r->out.find('\n');
        ASSERT_NE(banner, std::string::npos);
        EXPECT_EQ(r->out.substr(banner + 1, strlen(warning)), warning) << r->out;
    }
    EXPECT_FALSE(FileExists(dir + "/tolvarn.lrn"));
}

TEST_F(EngineTest, OneCopyAloneDoesNotWarn) {
    Outcome run = Run("quit\n");
    EXPECT_EQ(CountOf(run.out, "warning"), 0) << run.out;
    EXPECT_TRUE(FileExists(dir + "/tolvarn.lrn"));
}

}  // namespace
