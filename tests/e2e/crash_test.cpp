// Kills in the middle of the learn file's write, as crash-safe stores are
// tested: strace stops the engine at the n-th call of each write step in
// turn (write, fsync, ftruncate, rename), then the next session is killed
// at each step of its own start-up repair and write, for a learn file of
// one name, one with a second hard link and one reached through a symlink.
// After any kills the next start reads the last complete learn file, and
// the file is back at its true size.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "harness.h"

using e2e::Outcome;
using e2e::ReadFile;
using e2e::WriteFile;

namespace {

// The records of a learn file, each whole with its text checksum; false
// when the bytes are not exactly a sequence of such records.
bool Records(const std::string& file, std::set<std::string>* out) {
    out->clear();
    for (size_t at = 0; at < file.size();) {
        if (file.size() - at < 34) return false;
        const size_t length = uint8_t(file[at + 26]) | size_t(uint8_t(file[at + 27])) << 8;
        if (length < 34 || length > file.size() - at) return false;
        const size_t text = file.find('\0', at + 32);
        if (text == std::string::npos || text != at + length - 1) return false;
        unsigned sum = 0;
        for (size_t i = at + 32; i < text; i++) sum += uint8_t(file[i]);
        if ((sum & 0xff) != uint8_t(file[at + 31])) return false;
        // the link field is meaningless in the file
        std::string record = file.substr(at, length);
        record.replace(8, 8, 8, '\0');
        out->insert(record);
        at += length;
    }
    return true;
}

// Positions outside the book, one for each session, so that every session
// adds exactly one record.
const char* const Positions[] = {
    "4k3/8/8/8/8/8/4P3/4K3 w - -",
    "4k3/8/8/8/8/8/3QP3/4K3 w - -",
    "4k3/8/8/8/8/8/2R1P3/4K3 w - -",
};

const char* const KillCalls[] = {"pwrite64", "fsync", "ftruncate", "rename"};

enum Kind { Plain, HardLinked, Symlinked };

class CrashTest : public EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        // the shipped book gives a learn file of several copy chunks
        const std::string book = ReadFile(TV_SOURCE_DIR "/data/tolvarn.bk");
        if (!book.empty()) WriteFile(dir + "/tolvarn.bk", book);
        learn = dir + "/tolvarn.lrn";
    }

    // A directory whose tolvarn starts the engine of dir under strace,
    // killed at the when-th call of call; a file-size limit of limitBlocks
    // (512 bytes each) when not 0.
    std::string Wrap(const std::string& call, int when, long limitBlocks = 0) {
        const std::string wrap = dir + "/wrap-" + call + "-" + std::to_string(when);
        mkdir(wrap.c_str(), 0755);
        std::string script = "#!/bin/sh\nASAN_OPTIONS=detect_leaks=0; export ASAN_OPTIONS\n";
        if (limitBlocks > 0) script += "ulimit -f " + std::to_string(limitBlocks) + "\n";
        if (call.empty()) {
            script += "exec '" + dir + "/tolvarn'\n";
        } else {
            script += "exec strace -f -o /dev/null -e trace=" + call + " -e inject=" + call +
                      ":signal=SIGKILL:when=" + std::to_string(when) + " '" + dir + "/tolvarn'\n";
        }
        WriteFile(wrap + "/tolvarn", script);
        chmod((wrap + "/tolvarn").c_str(), 0755);
        return wrap;
    }

    // A session that learns one position and quits, killed at the when-th
    // call of call; whether it was killed.
    bool KilledSession(const std::string& call, int when, int position) {
        const std::string input = std::string("sd 3\nsetboard ") + Positions[position] + "\ngo\nquit\n";
        Outcome run = e2e::RunEngine(Wrap(call, when), input, 60);
        EXPECT_FALSE(run.timedOut) << call << " " << when;
        if (run.status != -1) {
            EXPECT_EQ(run.status, 0) << call << " " << when << "\n" << run.err;
        }
        return run.status == -1;
    }

    // Puts the bytes of a learn file back at its name, in place, so that
    // every name of it keeps them.
    void Restore(const std::string& bytes) { WriteFile(learn, bytes); }

    // The next clean start reads the learn file whole without writing it
    // (it learns nothing): the file is then exactly the records of one
    // complete version, all of before's and at most added more besides.
    void ExpectWholeVersion(const std::set<std::string>& before, size_t added, const std::string& where) {
        Outcome next = e2e::RunEngine(dir, "quit\n", 60);
        EXPECT_EQ(next.status, 0) << where;
        EXPECT_EQ(next.err, "") << where;
        const std::string file = ReadFile(learn);
        std::set<std::string> now;
        ASSERT_TRUE(Records(file, &now)) << where << ": not at its true size, or not a learn file (" << file.size()
                                         << " bytes)";
        EXPECT_GE(now.size(), before.size()) << where;
        EXPECT_LE(now.size(), before.size() + added) << where;
        for (const std::string& r : before) EXPECT_EQ(now.count(r), 1u) << where << ": a record was lost";
        if (!other.empty()) {
            EXPECT_EQ(ReadFile(other), file) << where << ": the other name differs";
        }
    }

    // Makes the learn file of kind and its first version; its records.
    std::set<std::string> Prepare(Kind kind) {
        std::filesystem::remove(learn);
        if (!other.empty()) std::filesystem::remove(other);
        other.clear();
        if (kind == Symlinked) {
            mkdir((dir + "/store").c_str(), 0755);
            symlink("store/real.lrn", learn.c_str());
        }
        EXPECT_EQ(e2e::RunEngine(dir, "quit\n").status, 0);
        if (kind == HardLinked) {
            other = dir + "/other-name.lrn";
            EXPECT_EQ(link(learn.c_str(), other.c_str()), 0);
        }
        std::set<std::string> records;
        EXPECT_TRUE(Records(ReadFile(learn), &records));
        EXPECT_FALSE(records.empty());
        return records;
    }

    std::string learn, other;
};

TEST_F(CrashTest, KillsAtEveryStepOfTheLearnWriteLeaveOneWholeVersion) {
    if (system("strace -V >/dev/null 2>&1") != 0) GTEST_SKIP() << "no strace (tools/install-test-deps.sh)";
    int kills = 0, secondKills = 0;
    for (Kind kind : {Plain, HardLinked, Symlinked}) {
        const char* kindName = kind == Plain ? "plain" : kind == HardLinked ? "hard-linked" : "symlinked";
        const std::set<std::string> first = Prepare(kind);
        const std::string firstBytes = ReadFile(learn);
        // the states a kill left in the middle of an in-place write, each
        // taken through the next session's kills once
        std::set<std::string> pendingStates;
        for (const char* call : KillCalls) {
            for (int n = 1;; n++) {
                const std::string where = std::string(kindName) + ", " + call + " " + std::to_string(n);
                ASSERT_LT(n, 50) << where << ": the write never ends";
                Restore(firstBytes);
                if (!KilledSession(call, n, 0)) {
                    ExpectWholeVersion(first, 1, where + ", not killed");
                    break;
                }
                kills++;
                const std::string killedBytes = ReadFile(learn);
                ExpectWholeVersion(first, 1, where);
                std::set<std::string> unused;
                if (Records(killedBytes, &unused) || !pendingStates.insert(killedBytes).second) continue;

                // a tight disk after the kill: the write fails and the file
                // is back at its true size, never left grown
                Restore(killedBytes);
                const long blocks = long((firstBytes.size() + firstBytes.size() / 4) / 512 + 1);
                Outcome tight = e2e::RunEngine(Wrap("", 0, blocks),
                                               std::string("sd 3\nsetboard ") + Positions[2] + "\ngo\nquit\n", 60);
                EXPECT_NE(tight.status, -1) << where << ", tight disk";
                EXPECT_LE(ReadFile(learn).size(), firstBytes.size() + 512) << where << ", tight disk: left grown";
                ExpectWholeVersion(first, 2, where + ", then a tight disk");

                // the next session killed at each step of its start-up
                // repair and of its own write in turn: two kills in a row
                for (const char* call2 : KillCalls) {
                    for (int m = 1;; m++) {
                        const std::string where2 = where + ", then " + call2 + " " + std::to_string(m);
                        ASSERT_LT(m, 50) << where2 << ": the write never ends";
                        Restore(killedBytes);
                        const bool killed = KilledSession(call2, m, 1);
                        secondKills += killed;
                        ExpectWholeVersion(first, 2, where2 + (killed ? "" : ", not killed"));
                        if (!killed) break;
                    }
                }
            }
        }
        if (kind == HardLinked) {
            EXPECT_GE(pendingStates.size(), 3u) << "the in-place write was not cut short";
        }
    }
    std::printf("kill points: %d in the write, %d in the next session after an in-place write cut short\n", kills,
                secondKills);
    EXPECT_GE(kills, 10) << "the writes were not cut short";
    EXPECT_GE(secondKills, 10) << "the next sessions were not cut short";
}

// A copy that does not hold the learn file (another copy does) reads an
// in-place write cut short where it lies, with no temporary file: with
// /tmp full it still reads the learn file, not the book.
TEST_F(CrashTest, ReadingAWriteCutShortNeedsNoTemporaryFile) {
    if (system("strace -V >/dev/null 2>&1") != 0) GTEST_SKIP() << "no strace (tools/install-test-deps.sh)";
    const std::set<std::string> first = Prepare(HardLinked);
    const std::string firstBytes = ReadFile(learn);
    // cut short once the new version is behind the old content, and once
    // while the trailer alone is written
    for (const auto& [call, when] : {std::pair<const char*, int>{"fsync", 2}, {"fsync", 1}}) {
        const std::string where = std::string(call) + " " + std::to_string(when);
        Restore(firstBytes);
        ASSERT_TRUE(KilledSession(call, when, 0)) << where;
        const std::string killed = ReadFile(learn);
        std::set<std::string> unused;
        ASSERT_FALSE(Records(killed, &unused)) << where << ": no write in the middle";
        const int holder = open(other.c_str(), O_RDONLY);
        ASSERT_EQ(flock(holder, LOCK_EX), 0);
        const std::string wrap = dir + "/tmp-full";
        mkdir(wrap.c_str(), 0755);
        WriteFile(wrap + "/tolvarn", "#!/bin/sh\nASAN_OPTIONS=detect_leaks=0; export ASAN_OPTIONS\n"
                                     "exec strace -f -o /dev/null -P /tmp -e trace=open,openat,creat "
                                     "-e inject=open,openat,creat:error=ENOSPC '" + dir + "/tolvarn'\n");
        chmod((wrap + "/tolvarn").c_str(), 0755);
        Outcome run = e2e::RunEngine(wrap, "quit\n", 60);
        close(holder);
        EXPECT_EQ(run.status, 0) << where;
        EXPECT_EQ(run.err, "") << where << ": the learn file was not read";
        EXPECT_EQ(ReadFile(learn), killed) << where << ": a copy that does not hold it wrote";
        ExpectWholeVersion(first, 1, where);
    }
}

}  // namespace
