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
constexpr int NoPidNamespace = 3;

void WriteScript(const std::string& path, const std::string& text) {
    WriteFile(path, text);
    chmod(path.c_str(), 0755);
}

// Starts the engine of dir through a script of the same name, with PATH set
// to path for the engine (and so for its "ps -e"). foreignProc runs it in a
// PID namespace of its own under the /proc of the namespace outside: /proc
// then does not show the engine as itself, so it holds no list for it (the
// sanitizer runtime still finds its own files there).
Outcome RunWithProcessList(const std::string& dir, bool foreignProc, const std::string& path) {
    const std::string wrap = dir + "/wrap";
    mkdir(wrap.c_str(), 0755);
    std::string run = "PATH='" + path + "'; export PATH; exec '" + dir + "/tolvarn'";
    if (foreignProc)
        run = "unshare --pid --fork true 2>/dev/null || exit " + std::to_string(NoPidNamespace) +
              "\nexec unshare --pid --fork sh -c \"" + run + "\"";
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
    // no list in /proc, and no ps on PATH to ask
    Outcome run = RunWithProcessList(dir, true, dir + "/no-such-bin");
    if (run.status == NoPidNamespace) GTEST_SKIP() << "no PID namespace here: " << run.err;
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(SecondLine(run.out), NoListWarning) << run.out;
    EXPECT_FALSE(FileExists(dir + "/tolvarn.lrn"));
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
        if (run.status == NoPidNamespace) GTEST_SKIP() << "no PID namespace here: " << run.err;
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
