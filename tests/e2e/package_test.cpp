// The Debian package that "cpack -G DEB" makes of the build: what it holds
// and depends on, the engine run from it unpacked (by bare name from PATH,
// its data found beside it, its files in the user's own directory), and as
// xboard starts it, by its command from PATH; an install with dpkg into a
// throwaway root and its removal whole; and OpenBench's "make EXE=<name>"
// in a fresh clone. Each skips, saying why, when a tool it needs is missing.
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "harness.h"

using e2e::FileExists;
using e2e::Outcome;
using e2e::ReadFile;
using e2e::WriteFile;
namespace fs = std::filesystem;

namespace {

const char* const LearnMissing = "# learn file notfound, load book-file \n";

int Shell(const std::string& command) {
    int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool HaveCommand(const std::string& name) { return Shell("command -v " + name + " >/dev/null 2>&1") == 0; }

std::string MakeTempDir() {
    char pattern[] = "/tmp/tve2e.XXXXXX";
    if (!mkdtemp(pattern)) throw std::runtime_error("mkdtemp failed");
    chmod(pattern, 0755);
    return pattern;
}

std::string Trimmed(std::string text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
    return text;
}


// The total of the last line of a bench, "Bench: <nodes> nodes <nps> nps";
// "" when the last line is not that.
std::string LastBenchTotal(const std::string& out) {
    std::vector<std::string> lines = e2e::Lines(out);
    unsigned long long nodes = 0, nps = 0;
    if (lines.empty() || std::sscanf(lines.back().c_str(), "Bench: %llu nodes %llu nps", &nodes, &nps) != 2) return "";
    const std::string total = std::to_string(nodes);
    return lines.back() == "Bench: " + total + " nodes " + std::to_string(nps) + " nps" ? total : "";
}

// The text with every one of the characters from made to.
std::string Replaced(std::string text, char from, char to) {
    for (char& c : text)
        if (c == from) c = to;
    return text;
}

// The package made from the build, in a directory of its own, with a HOME
// and a working directory for the engine started from it.
class PackageTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!FileExists(TV_CPACK) || !HaveCommand("dpkg-deb"))
            GTEST_SKIP() << "cpack or dpkg-deb missing (tools/install-test-deps.sh installs dpkg-dev): "
                            "the package is not tested";
        root = MakeTempDir();
        home = root + "/home";
        work = root + "/work";
        unpacked = root + "/unpacked";
        for (const std::string& d : {home, work, unpacked}) mkdir(d.c_str(), 0755);
        const std::string log = root + "/cpack.log";
        ASSERT_EQ(Shell(std::string(TV_CPACK) + " -G DEB --config " TV_BUILD_DIR "/CPackConfig.cmake -B " + root +
                        "/deb >" + log + " 2>&1"),
                  0)
            << ReadFile(log);
        arch = Trimmed(e2e::Capture("dpkg --print-architecture 2>/dev/null"));
        deb = root + "/deb/tolvarn_" TV_VERSION "_" + arch + ".deb";
        ASSERT_TRUE(FileExists(deb)) << deb << "\n" << ReadFile(log);
    }
    void TearDown() override {
        if (!root.empty()) e2e::RemoveDir(root);
    }

    std::string Field(const std::string& name) { return Trimmed(e2e::Capture("dpkg-deb -f " + deb + " " + name)); }

    // Root may write anywhere, so as root the engine runs as nobody, with a
    // HOME it owns: the per-user directory is then the one written.
    std::string RunAs() {
        if (geteuid() != 0) return "";
        EXPECT_EQ(chown(home.c_str(), 65534, 65534), 0);
        return "setpriv --reuid=65534 --regid=65534 --clear-groups ";
    }

    // Starts "tolvarn" by bare name with bin alone before the system's PATH,
    // in the working directory.
    Outcome RunFromPath(const std::string& bin, const std::string& input, const std::string& arguments = "") {
        WriteFile(root + "/input", input);
        std::string command = "cd " + work + " && env -u XDG_DATA_HOME HOME=" + home + " PATH=" + bin +
                              ":/usr/bin:/bin timeout -s KILL 120 " + RunAs() + "tolvarn " + arguments + " <" +
                              root + "/input >" + root + "/out 2>" + root + "/err";
        Outcome run;
        run.status = Shell(command);
        run.out = ReadFile(root + "/out");
        run.err = ReadFile(root + "/err");
        return run;
    }

    // Runs the engine in tree (an unpacked or installed root) as a user and a
    // GUI would: its version, a short bench, a short UCI session whose learn
    // file goes to the user's own directory, and as xboard starts it.
    void CheckEngineIn(const std::string& tree) {
        const std::string games = tree + "/usr/games";
        Outcome version = RunFromPath(games, "", "--version");
        EXPECT_EQ(version.status, 0);
        EXPECT_EQ(version.out, "tolvarn " TV_VERSION "\n");

        Outcome bench = RunFromPath(games, "", "bench 3");
        EXPECT_EQ(bench.status, 0) << bench.err;
        EXPECT_EQ(LastBenchTotal(bench.out), e2e::ToolTotal(3)) << bench.out;

        Outcome uci = RunFromPath(games, "uci\nisready\nposition startpos moves e2e4\ngo depth 4\nquit\n");
        EXPECT_EQ(uci.status, 0);
        EXPECT_EQ(uci.err, LearnMissing);   // the configuration and the book found in usr/share/tolvarn
        for (const char* line : {"\nuciok\n", "\nreadyok\n", "\nbestmove "})
            EXPECT_NE(uci.out.find(line), std::string::npos) << line << "\n" << uci.out;
        const std::string userDir = geteuid() == 0 ? home + "/.local/share/tolvarn/" : tree + "/usr/share/tolvarn/";
        EXPECT_TRUE(FileExists(userDir + "tolvarn.lrn")) << userDir;
        EXPECT_TRUE(fs::is_empty(work));

        // xboard's engine dialog starts the command "tolvarn" from PATH: it
        // answers as an xboard engine
        EXPECT_EQ(access((games + "/tolvarn").c_str(), X_OK), 0);
        Outcome xboard = RunFromPath(games, "xboard\nprotover 2\nquit\n");
        EXPECT_NE(xboard.out.find("feature done=1\n"), std::string::npos) << xboard.out;
    }

    std::string root, home, work, unpacked, arch, deb;
};

TEST_F(PackageTest, HoldsTheEngineItsDataTheManualPageThePluginAndTheCopyright) {
    EXPECT_EQ(Field("Package"), "tolvarn");
    EXPECT_EQ(Field("Version"), TV_VERSION);
    EXPECT_EQ(Field("Architecture"), arch);
    EXPECT_EQ(Field("Section"), "games");
    // nothing beyond the C++ runtime (and, in the sanitizer build, the
    // sanitizers' own)
    std::set<std::string> allowed = {"libc6", "libgcc-s1", "libstdc++6"};
    const std::string depends = Field("Depends");
    EXPECT_FALSE(depends.empty());
    for (std::string entry : e2e::Lines(Replaced(depends, ',', '\n'))) {
        entry.erase(0, entry.find_first_not_of(' '));
        const std::string name = entry.substr(0, entry.find(' '));
        const bool sanitizer = name.rfind("libasan", 0) == 0 || name.rfind("libubsan", 0) == 0;
        EXPECT_TRUE(allowed.count(name) || (TV_SANITIZED && sanitizer)) << "depends on " << entry;
    }

    ASSERT_EQ(Shell("dpkg-deb -x " + deb + " " + unpacked), 0);
    std::set<std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(unpacked))
        if (!entry.is_directory()) files.insert(fs::relative(entry.path(), unpacked).string());
    const std::set<std::string> expected = {
        "usr/games/tolvarn",
        "usr/share/tolvarn/tolvarn.cfg",
        "usr/share/tolvarn/tolvarn.bk",
        "usr/share/man/man6/tolvarn.6.gz",
        "usr/share/games/plugins/logos/tolvarn.png",
        "usr/share/doc/tolvarn/copyright",
    };
    EXPECT_EQ(files, expected);
    for (const char* name : {"tolvarn.cfg", "tolvarn.bk"})
        EXPECT_EQ(ReadFile(unpacked + "/usr/share/tolvarn/" + name), ReadFile(std::string(TV_SOURCE_DIR "/data/") + name));
    if (HaveCommand("gzip")) {
        EXPECT_EQ(e2e::Capture("gzip -dc " + unpacked + "/usr/share/man/man6/tolvarn.6.gz"),
                  ReadFile(TV_SOURCE_DIR "/data/tolvarn.6"));
    }
    // a PNG of 100 x 50 pixels, the size of the other engines' logos
    const std::string logo = ReadFile(unpacked + "/usr/share/games/plugins/logos/tolvarn.png");
    ASSERT_GE(logo.size(), 24u);
    EXPECT_EQ(logo.substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8));
    EXPECT_EQ(logo.substr(12, 12), std::string("IHDR\0\0\0\x64\0\0\0\x32", 12));
    EXPECT_NE(ReadFile(unpacked + "/usr/share/doc/tolvarn/copyright").find("Copyright: "), std::string::npos);
}

TEST_F(PackageTest, EngineRunsFromTheUnpackedPackage) {
    ASSERT_EQ(Shell("dpkg-deb -x " + deb + " " + unpacked), 0);
    ASSERT_EQ(Shell("chmod -R a+rX " + unpacked), 0);
    CheckEngineIn(unpacked);
}

// dpkg installs the package into a throwaway root whose package database is
// a copy of this system's, so that the dependencies are checked against
// what is installed here, and removes it again with every file it put
// there; apt, asked to install it on this system, installs it alone.
TEST_F(PackageTest, InstallsIntoAThrowawayRootAndIsRemovedWhole) {
    if (geteuid() != 0) GTEST_SKIP() << "dpkg --root needs root: the unpacked package is tested instead";
    if (!HaveCommand("dpkg") || !FileExists("/var/lib/dpkg/status")) GTEST_SKIP() << "no dpkg database here";
    const std::string tree = root + "/tree", db = tree + "/var/lib/dpkg";
    ASSERT_EQ(Shell("mkdir -p " + db + "/info " + db + "/updates && cp /var/lib/dpkg/status " + db +
                    "/ && cp /var/lib/dpkg/info/*.list " + db + "/info/ && touch " + db + "/available"),
              0);
    const std::string log = root + "/dpkg.log";
    ASSERT_EQ(Shell("dpkg --root=" + tree + " -i " + deb + " >" + log + " 2>&1"), 0) << ReadFile(log);
    EXPECT_EQ(Trimmed(e2e::Capture("dpkg --root=" + tree + " -s tolvarn | sed -n 's/^Status: //p'")), "install ok installed");
    ASSERT_EQ(Shell("chmod -R a+rX " + tree + "/usr"), 0);
    CheckEngineIn(tree);

    ASSERT_EQ(Shell("dpkg --root=" + tree + " -r tolvarn >" + log + " 2>&1"), 0) << ReadFile(log);
    std::vector<std::string> left;
    for (const auto& entry : fs::directory_iterator(tree))
        if (entry.path().filename() != "var") left.push_back(entry.path().string());
    EXPECT_TRUE(left.empty()) << left.front();

    if (HaveCommand("apt-get")) {
        const std::string plan = e2e::Capture("cd " + root + "/deb && apt-get install --simulate ./" +
                                         fs::path(deb).filename().string() + " 2>&1");
        if (plan.find("Inst tolvarn") != std::string::npos || plan.find("is already the newest") != std::string::npos) {
            EXPECT_EQ(e2e::CountOf(plan, "\nInst "), plan.find("Inst tolvarn") != std::string::npos ? 1 : 0) << plan;
            EXPECT_NE(plan.find(" 0 to remove"), std::string::npos) << plan;
        } else {
            ADD_FAILURE() << "apt-get would not install the package:\n" << plan;
        }
    }
}

// OpenBench's build: "make EXE=<name> CXX=<compiler>" in a fresh clone
// leaves the engine at <name> in the clone's root, its bench the
// signature's, and the clone's status clean (the engine and its build
// directory are ignored).
TEST(OpenBenchBuild, MakeInAFreshCloneLeavesTheEngineAtExe) {
    if (TV_SANITIZED) GTEST_SKIP() << "a release build: the release suite runs it";
    for (const char* tool : {"git", "make"})
        if (!HaveCommand(tool)) GTEST_SKIP() << tool << " missing: the Makefile is not tested";
    if (!fs::exists(TV_SOURCE_DIR "/.git")) GTEST_SKIP() << "the sources are no git checkout";
    const std::string root = MakeTempDir(), clone = root + "/src", log = root + "/make.log";
    ASSERT_EQ(Shell("git clone -q " TV_SOURCE_DIR " " + clone + " >" + log + " 2>&1"), 0) << ReadFile(log);
    ASSERT_EQ(Shell("make -C " + clone + " EXE=tolvarn-ob CXX=" TV_CXX_COMPILER " JOBS=4 >" + log + " 2>&1"), 0)
        << ReadFile(log);
    const std::string engine = clone + "/tolvarn-ob";
    ASSERT_EQ(access(engine.c_str(), X_OK), 0);
    std::string out = e2e::Capture("cd " + clone + " && ./tolvarn-ob bench 4");
    EXPECT_EQ(LastBenchTotal(out), e2e::ToolTotal(4)) << out;
    EXPECT_NE(ReadFile(clone + "/build-make/" + Replaced(TV_CXX_COMPILER, '/', '_') + "/CMakeCache.txt")
                  .find("CMAKE_CXX_COMPILER:STRING=" TV_CXX_COMPILER "\n"),
              std::string::npos)
        << "the build did not take CXX";
    EXPECT_EQ(e2e::Capture("cd " + clone + " && git status --porcelain"), "");
    e2e::RemoveDir(root);
}

}  // namespace
