// The installed engine: "cmake --install" into a temporary prefix (xboard's
// logo too), starts by bare name from PATH in an unrelated
// directory and through a symlink, the per-user directory of a user who
// cannot write the install directory, --help and --version, and a build
// without GoogleTest.
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <stdexcept>
#include <string>

#include "harness.h"

using e2e::FileExists;
using e2e::Outcome;
using e2e::ReadFile;
using e2e::WriteFile;
namespace fs = std::filesystem;

namespace {

const char* const LearnMissing = "# learn file notfound, load book-file \n";
// the "get mem" line of each hash size the tests use
const char* const Hash40 = "# get mem 50331648 byte(s) \n";  // the shipped configuration
const char* const Hash32 = "# get mem 3145728 byte(s) \n";
const char* const Hash34 = "# get mem 6291456 byte(s) \n";

// Exit status of a shell command line, -1 when it did not exit.
int Shell(const std::string& command) {
    int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string MakeTempDir() {
    char pattern[] = "/tmp/tve2e.XXXXXX";
    if (!mkdtemp(pattern)) throw std::runtime_error("mkdtemp failed");
    chmod(pattern, 0755);
    return pattern;
}

std::string Config(int hashSize) {
    return "hash size=\"" + std::to_string(hashSize) + "\"\nlearn file write=\"disable\"\n";
}

// Every file below dir with its size and modification time.
std::map<std::string, std::string> Snapshot(const std::string& dir) {
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(dir)) {
        struct stat info {};
        lstat(entry.path().c_str(), &info);
        files[entry.path().string()] =
            std::to_string(info.st_size) + "@" + std::to_string(info.st_mtim.tv_sec) + "." +
            std::to_string(info.st_mtim.tv_nsec);
    }
    return files;
}

// A temporary prefix with the engine installed in it, a HOME of its own
// and an unrelated working directory.
class InstallTest : public ::testing::Test {
protected:
    void SetUp() override {
        root = MakeTempDir();
        prefix = root + "/prefix";
        home = root + "/home";
        work = root + "/work";
        data = prefix + "/share/tolvarn/";
        for (const std::string& d : {home, work}) mkdir(d.c_str(), 0755);
        std::string log = root + "/install.log";
        ASSERT_EQ(Shell(std::string(TV_CMAKE) + " --install " TV_BUILD_DIR " --prefix " + prefix + " >" + log +
                        " 2>&1"),
                  0)
            << ReadFile(log);
    }
    void TearDown() override {
        chmod(data.c_str(), 0755);
        e2e::RemoveDir(root);
    }

    // Makes the install directory unwritable for the engine. Root may write
    // anywhere, so as root the engine then runs as nobody, with a HOME it owns.
    void LoseWriteAccess() {
        ASSERT_EQ(Shell("chmod -R a+rX " + prefix), 0);
        ASSERT_EQ(chmod(data.c_str(), 0555), 0);
        if (geteuid() == 0) {
            ASSERT_EQ(chown(home.c_str(), 65534, 65534), 0);
            runAs = "setpriv --reuid=65534 --regid=65534 --clear-groups ";
        }
    }

    // Starts the engine by its bare name through PATH, as the interfaces
    // do, in the working directory, with the test's HOME and no
    // XDG_DATA_HOME unless env sets it.
    Outcome RunFromPath(const std::string& input, const std::string& arguments = "", const std::string& env = "") {
        WriteFile(root + "/input", input);
        std::string command = "cd " + work + " && env -u XDG_DATA_HOME HOME=" + home + " PATH=" + prefix +
                              "/bin:/usr/bin:/bin " + env + " timeout -s KILL 60 " + runAs + "tolvarn " +
                              arguments + " <" + root + "/input >" + root + "/out 2>" + root + "/err";
        Outcome run;
        run.status = Shell(command);
        run.timedOut = run.status == 128 + SIGKILL;
        run.out = ReadFile(root + "/out");
        run.err = ReadFile(root + "/err");
        return run;
    }

    std::string root, prefix, home, work, data, runAs;
};

TEST_F(InstallTest, PutsTheEngineItsDataTheManualPageAndTheLogoInPlace) {
    std::map<std::string, std::string> installed = {
        {"bin/tolvarn", ""},
        {"share/tolvarn/tolvarn.cfg", TV_SOURCE_DIR "/data/tolvarn.cfg"},
        {"share/tolvarn/tolvarn.bk", TV_SOURCE_DIR "/data/tolvarn.bk"},
        {"share/man/man6/tolvarn.6", TV_SOURCE_DIR "/data/tolvarn.6"},
        {"share/games/plugins/logos/tolvarn.png", TV_SOURCE_DIR "/data/tolvarn.png"},
    };
    size_t files = 0;
    for (const auto& entry : fs::recursive_directory_iterator(prefix)) {
        if (!entry.is_regular_file()) continue;
        files++;
        std::string name = fs::relative(entry.path(), prefix).string();
        ASSERT_TRUE(installed.count(name)) << "unexpected " << name;
        if (!installed[name].empty()) {
            EXPECT_EQ(ReadFile(entry.path()), ReadFile(installed[name])) << name;
        }
    }
    EXPECT_EQ(files, installed.size());
    EXPECT_EQ(access((prefix + "/bin/tolvarn").c_str(), X_OK), 0);
    EXPECT_EQ(ReadFile(prefix + "/bin/tolvarn"), ReadFile(TV_ENGINE));
}

TEST_F(InstallTest, StartedByBareNameFromPathInAnUnrelatedDirectory) {
    Outcome first = RunFromPath("quit\n");
    EXPECT_EQ(first.status, 0);
    EXPECT_EQ(first.err, LearnMissing);  // configuration and book found
    EXPECT_NE(first.out.find(Hash40), std::string::npos) << first.out;
    // a prefix the user owns (such as ~/.local) keeps the learn file beside
    // the configuration; nothing lands in the working directory or HOME
    EXPECT_TRUE(FileExists(data + "tolvarn.lrn"));
    EXPECT_TRUE(fs::is_empty(work));
    EXPECT_TRUE(fs::is_empty(home));

    Outcome second = RunFromPath("quit\n");
    EXPECT_EQ(second.status, 0);
    EXPECT_EQ(second.err, "");  // the learn file read back
}

TEST_F(InstallTest, LookupGoesFromTheStartPathToTheRealExecutableToTheDataDirectory) {
    // a symlink elsewhere, started by its path, as xboard -fcp does
    std::string link = work + "/link";
    mkdir(link.c_str(), 0755);
    ASSERT_EQ(symlink((prefix + "/bin/tolvarn").c_str(), (link + "/tolvarn").c_str()), 0);
    WriteFile(data + "tolvarn.cfg", Config(40));
    EXPECT_NE(e2e::RunEngine(link, "quit\n").out.find(Hash40), std::string::npos);

    // beside the real executable: the configuration is found there, and the
    // book is read from the same place, not from the data directory
    WriteFile(prefix + "/bin/tolvarn.cfg", Config(32));
    Outcome noBook = e2e::RunEngine(link, "quit\n");
    EXPECT_EQ(noBook.status, 1);
    EXPECT_NE(noBook.out.find(Hash32), std::string::npos) << noBook.out;
    EXPECT_EQ(noBook.err, std::string(LearnMissing) + "book file notfound  \n# " + prefix +
                              "/bin/tolvarn.bk: No such file or directory\n");
    WriteFile(prefix + "/bin/tolvarn.bk", e2e::DefaultBook);
    EXPECT_EQ(e2e::RunEngine(link, "quit\n").status, 0);

    // the directory of the start path comes first
    WriteFile(link + "/tolvarn.cfg", Config(34));
    WriteFile(link + "/tolvarn.bk", e2e::DefaultBook);
    Outcome own = e2e::RunEngine(link, "quit\n");
    EXPECT_EQ(own.status, 0);
    EXPECT_NE(own.out.find(Hash34), std::string::npos) << own.out;
}

TEST_F(InstallTest, UserWhoCannotWriteTheInstallDirectoryKeepsFilesInTheirOwnDirectory) {
    LoseWriteAccess();
    struct Case {
        std::string env, userDir;
    } cases[] = {
        {"", home + "/.local/share/tolvarn/"},
        {"XDG_DATA_HOME=" + home + "/xdg", home + "/xdg/tolvarn/"},
    };
    auto installed = Snapshot(data);
    for (const Case& c : cases) {
        Outcome first = RunFromPath("force\ne2e4\nsave\nquit\n", "", c.env);
        EXPECT_EQ(first.status, 0) << c.userDir;
        EXPECT_EQ(first.err, LearnMissing) << c.userDir;  // no write error
        EXPECT_TRUE(FileExists(c.userDir + "tolvarn.lrn")) << c.userDir;
        EXPECT_TRUE(FileExists(c.userDir + "tolvarn_save_game.dat")) << c.userDir;
        struct stat info {};
        ASSERT_EQ(stat(c.userDir.c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 0777, 0700u) << c.userDir;

        Outcome second = RunFromPath("load\ngetmoves\nquit\n", "", c.env);
        EXPECT_EQ(second.status, 0) << c.userDir;
        EXPECT_EQ(second.err, "") << c.userDir;  // learn file and save read back
        EXPECT_NE(second.out.find("# move: ? \ne2e4 \n"), std::string::npos) << second.out;
    }
    EXPECT_EQ(Snapshot(data), installed);
    EXPECT_TRUE(fs::is_empty(work));
}

TEST_F(InstallTest, PerUserLearnFileIsReadBeforeTheInstalledOne) {
    ASSERT_EQ(RunFromPath("quit\n").status, 0);  // learns into the writable install directory
    ASSERT_TRUE(FileExists(data + "tolvarn.lrn"));
    LoseWriteAccess();
    std::string userLearn = home + "/.local/share/tolvarn/tolvarn.lrn";
    // without a learn file of their own, the user starts from the installed one
    Outcome shared = RunFromPath("quit\n");
    EXPECT_EQ(shared.status, 0);
    EXPECT_EQ(shared.err, "");
    ASSERT_TRUE(FileExists(userLearn));
    // their own is read first: a damaged installed one is not even opened
    std::string learned = ReadFile(data + "tolvarn.lrn");
    learned[40] = char(learned[40] ^ 0x20);
    WriteFile(data + "tolvarn.lrn", learned);
    EXPECT_EQ(RunFromPath("quit\n").err, "");
    // and without it the damaged installed file sends the engine to the book
    fs::remove(userLearn);
    EXPECT_EQ(RunFromPath("quit\n").err, LearnMissing);
}

TEST_F(InstallTest, HelpAndVersionTouchNoFile) {
    auto before = Snapshot(prefix);
    Outcome help = RunFromPath("quit\n", "--help");
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.err, "");
    EXPECT_EQ(help.out.rfind("Usage: tolvarn", 0), 0u) << help.out;
    for (const char* word : {"tolvarn.cfg", "tolvarn.lrn", "xboard", "README", "~/.local/share/tolvarn"})
        EXPECT_NE(help.out.find(word), std::string::npos) << word;
    Outcome version = RunFromPath("quit\n", "--version");
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.err, "");
    EXPECT_EQ(version.out, "tolvarn " TV_VERSION "\n");
    EXPECT_EQ(Snapshot(prefix), before);
    EXPECT_TRUE(fs::is_empty(work));
    EXPECT_TRUE(fs::is_empty(home));

    // any other argument is ignored, as always
    Outcome other = RunFromPath("quit\n", "--hash 99");
    EXPECT_EQ(other.status, 0);
    EXPECT_EQ(other.err, LearnMissing);
    EXPECT_EQ(other.out.rfind("# Chess, ", 0), 0u) << other.out;
}

// --help and the manual page name the command-line bench and every option
// the UCI front announces.
TEST_F(InstallTest, HelpAndManualPageNameTheBenchAndEveryUciOption) {
    const std::string help = RunFromPath("", "--help").out;
    const std::string manual = ReadFile(TV_SOURCE_DIR "/data/tolvarn.6");
    EXPECT_NE(help.find("bench [depth]"), std::string::npos) << help;
    EXPECT_NE(manual.find(".B tolvarn bench"), std::string::npos);
    Outcome uci = RunFromPath("uci\nquit\n");
    int options = 0;
    for (const std::string& line : e2e::Lines(uci.out)) {
        if (line.rfind("option name ", 0) != 0) continue;
        const std::string name = line.substr(12, line.find(" type ") - 12);
        options++;
        EXPECT_NE(help.find(name), std::string::npos) << name;
        EXPECT_NE(manual.find(name), std::string::npos) << name;
    }
    EXPECT_GT(options, 0) << uci.out;
}

TEST(BuildWithoutGoogleTest, EngineAndToolBuildAndTheTestsAreSkipped) {
    std::string build = MakeTempDir();
    std::string log = build + ".log";
    int configured = Shell(std::string(TV_CMAKE) + " -S " TV_SOURCE_DIR " -B " + build +
                           " -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON -DCMAKE_CXX_COMPILER=" TV_CXX_COMPILER " >" + log +
                           " 2>&1");
    std::string text = ReadFile(log);
    EXPECT_EQ(configured, 0) << text;
    EXPECT_EQ(e2e::CountOf(text, "GoogleTest not found: the unit and end-to-end tests are skipped\n"), 1) << text;
    EXPECT_EQ(Shell(std::string(TV_CMAKE) + " --build " + build + " -j4 >" + log + " 2>&1"), 0) << ReadFile(log);
    EXPECT_EQ(access((build + "/tolvarn").c_str(), X_OK), 0);
    EXPECT_EQ(access((build + "/tvtool").c_str(), X_OK), 0);
    EXPECT_FALSE(FileExists(build + "/tvunit"));
    EXPECT_FALSE(FileExists(build + "/tve2e"));
    std::remove(log.c_str());
    e2e::RemoveDir(build);
}

}  // namespace

namespace {

// A start by bare name uses the current directory's files only when the
// directory and the files are its user's or root's: in a directory of
// another user, his configuration is passed over for the one beside the
// executable, with one line, and links he planted there for the learn file
// and the save lead nowhere.
TEST(CurrentDirectory, AnotherUsersDirectoryIsPassedOver) {
    if (geteuid() != 0) GTEST_SKIP() << "making files of another user takes root";
    const uid_t other = 65534;
    const std::string exeDir = MakeTempDir(), here = MakeTempDir(), secret = MakeTempDir();
    fs::copy_file(TV_ENGINE, exeDir + "/tolvarn");
    WriteFile(exeDir + "/tolvarn.cfg", "hash size=\"34\"\n");
    WriteFile(exeDir + "/tolvarn.bk", e2e::DefaultBook);
    chmod(secret.c_str(), 0700);
    struct Case {
        const char* name;
        bool dirOurs;          // the directory stays root's
        const char* planted;   // a link of the other user's in it, else nullptr
        bool used;             // the current directory is used
    } cases[] = {
        {"another user's directory", false, nullptr, false},
        {"another user's links in our directory", true, "tolvarn.lrn", false},
        {"another user's save link in our directory", true, "tolvarn_save_game.dat", false},
        {"our own directory", true, nullptr, true},
    };
    for (const Case& c : cases) {
        fs::remove_all(here);
        fs::create_directory(here);
        chmod(here.c_str(), 0777);
        WriteFile(here + "/tolvarn.cfg", "hash size=\"32\"\n");
        WriteFile(here + "/tolvarn.bk", e2e::DefaultBook);
        ASSERT_EQ(symlink((exeDir + "/tolvarn").c_str(), (here + "/tolvarn").c_str()), 0);
        if (!c.dirOurs) {
            for (const char* name : {"", "/tolvarn.cfg", "/tolvarn.bk", "/tolvarn"})
                ASSERT_EQ(lchown((here + name).c_str(), other, other), 0);
            // the links he plants where the learn file and the save go
            for (const char* name : {"/tolvarn.lrn", "/tolvarn_save_game.dat"}) {
                ASSERT_EQ(symlink((secret + name).c_str(), (here + name).c_str()), 0);
                ASSERT_EQ(lchown((here + name).c_str(), other, other), 0);
            }
        }
        if (c.planted) {
            const std::string link = here + "/" + c.planted;
            ASSERT_EQ(symlink((secret + "/" + c.planted).c_str(), link.c_str()), 0);
            ASSERT_EQ(lchown(link.c_str(), other, other), 0);
        }
        unlink((exeDir + "/tolvarn.lrn").c_str());
        e2e::Engine engine;
        e2e::StartEngine(engine, here, "tolvarn", {"HOME=" + secret + "/nohome"});
        e2e::Send(engine, "force\ne2e4\nsave\nquit\n");
        Outcome run = e2e::Finish(engine, 30);
        EXPECT_EQ(run.status, 0) << c.name << "\n" << run.err;
        const std::string warning = "# warning: " + here + " not used: ";
        if (c.used) {
            EXPECT_NE(run.out.find(Hash32), std::string::npos) << c.name;
            EXPECT_EQ(run.err.find(warning), std::string::npos) << c.name << "\n" << run.err;
            EXPECT_TRUE(FileExists(here + "/tolvarn.lrn")) << c.name;
        } else {
            EXPECT_NE(run.out.find(Hash34), std::string::npos) << c.name << "\n" << run.out;
            EXPECT_EQ(e2e::CountOf(run.err, warning), 1) << c.name << "\n" << run.err;
            EXPECT_NE(run.err.find(" is owned by user 65534, neither you nor root\n"), std::string::npos) << run.err;
            // learning and the save went beside the executable, nothing through the links
            EXPECT_TRUE(FileExists(exeDir + "/tolvarn.lrn")) << c.name;
            EXPECT_TRUE(FileExists(exeDir + "/tolvarn_save_game.dat")) << c.name;
            EXPECT_TRUE(fs::is_empty(secret)) << c.name;
        }
    }
    for (const std::string& d : {exeDir, here, secret}) fs::remove_all(d);
}

}  // namespace
