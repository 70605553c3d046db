// The running-copy check: the process list comes from /proc, and from "ps -e"
// when /proc shows none; a list that cannot be read at all allows no write.
#include <sys/stat.h>

#include <string>

#include "harness.h"

using e2e::CountOf;
using e2e::FileExists;
using e2e::Outcome;
using e2e::WriteFile;

namespace {

constexpr const char* NoListWarning = "# warning: learn file write disable \n";
constexpr const char* CopyWarning = "# warning: tolvarn(2): learn file write disable \n";
constexpr int NoMountNamespace = 3;

void WriteScript(const std::string& path, const std::string& text) {
    WriteFile(path, text);
    chmod(path.c_str(), 0755);
}

// Starts the engine of dir through a script of the same name, in one
// process, with PATH set to path for the engine (and so for its "ps -e");
// hideProc first lays an empty file system over /proc in a mount namespace
// of its own, so the engine sees no process list there.
Outcome RunWithProcessList(const std::string& dir, bool hideProc, const std::string& path) {
    const std::string wrap = dir + "/wrap";
    mkdir(wrap.c_str(), 0755);
    std::string run = "PATH='" + path + "'; export PATH; exec '" + dir + "/tolvarn'";
    if (hideProc)
        run = "exec unshare -m --propagation private sh -c \"mount -t tmpfs none /proc || exit " +
              std::to_string(NoMountNamespace) + "; " + run + "\"";
    WriteScript(wrap + "/tolvarn", "#!/bin/sh\n" + run + "\n");
    e2e::Engine engine;
    e2e::StartEngine(engine, wrap);
    e2e::Send(engine, "quit\n");
    return e2e::Finish(engine, 30);
}

// the line after the banner, or the empty text
std::string SecondLine(const std::string& out) {
    const size_t banner = out.find('\n');
    if (banner == std::string::npos) return "";
    const size_t end = out.find('\n', banner + 1);
    return end == std::string::npos ? "" : out.substr(banner + 1, end - banner);
}

TEST_F(EngineTest, ProcessListWithoutPsOnPath) {
    if (!e2e::QuietProcessList()) GTEST_SKIP() << "another tolvarn runs beside this test";
    Outcome run = RunWithProcessList(dir, false, dir + "/no-such-bin");
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(CountOf(run.out, "warning"), 0) << run.out;
    EXPECT_TRUE(FileExists(dir + "/tolvarn.lrn"));
}

TEST_F(EngineTest, NoProcessListMeansNoWrite) {
    // /proc hidden: ps is missing, or fails for want of /proc itself
    for (const std::string& path : {dir + "/no-such-bin", std::string("/usr/bin:/bin")}) {
        Outcome run = RunWithProcessList(dir, true, path);
        if (run.status == NoMountNamespace) GTEST_SKIP() << "no mount namespace here: " << run.err;
        EXPECT_EQ(run.status, 0) << path;
        EXPECT_EQ(SecondLine(run.out), NoListWarning) << path << "\n" << run.out;
        EXPECT_FALSE(FileExists(dir + "/tolvarn.lrn")) << path;
    }
}

TEST_F(EngineTest, PsReadsTheListWhenProcShowsNone) {
    struct Case {
        const char* name;
        const char* listed;   // what the stand-in ps prints
        int exitCode;
        const char* warning;  // the line after the banner, or nullptr for none
    } cases[] = {
        {"one copy", "  PID TTY          TIME CMD\n    1 ?        00:00:00 tolvarn\n", 0, nullptr},
        {"two copies", "    1 ?        00:00:00 tolvarn\n    7 ?        00:00:00 tolvarn\n", 0, CopyWarning},
        {"ps fails", "    1 ?        00:00:00 tolvarn\n", 1, NoListWarning},
    };
    const std::string bin = dir + "/fake-bin";
    mkdir(bin.c_str(), 0755);
    for (const Case& c : cases) {
        unlink((dir + "/tolvarn.lrn").c_str());
        WriteScript(bin + "/ps", std::string("#!/bin/sh\nprintf '%s' '") + c.listed + "'\nexit " +
                                     std::to_string(c.exitCode) + "\n");
        Outcome run = RunWithProcessList(dir, true, bin);
        if (run.status == NoMountNamespace) GTEST_SKIP() << "no mount namespace here: " << run.err;
        EXPECT_EQ(run.status, 0) << c.name;
        if (c.warning) {
            EXPECT_EQ(SecondLine(run.out), c.warning) << c.name << "\n" << run.out;
            EXPECT_FALSE(FileExists(dir + "/tolvarn.lrn")) << c.name;
        } else {
            EXPECT_EQ(CountOf(run.out, "warning"), 0) << c.name << "\n" << run.out;
            EXPECT_TRUE(FileExists(dir + "/tolvarn.lrn")) << c.name;
        }
    }
}

}  // namespace
