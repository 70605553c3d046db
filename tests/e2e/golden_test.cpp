// Golden transcripts: scripted sessions through the real binary with a fixed
// seed, a frozen clock and depth limits, whose standard output and standard
// error must match the files kept in tests/golden byte for byte. They pin
// every text the engine prints, so that a change of the code's layout that
// should change nothing for a user is seen to change nothing.
//
// A script NAME.in holds the input lines. Lines that begin with "@" are
// directions to the runner, not input:
//   @config-missing, @book-missing   leave that file out of the directory
//                                    (the engine is then a copy, not a link
//                                    to the build, whose files it would find)
//   @hash N                          the configuration's hash size
//   @idle                            wait until the engine has printed
//                                    nothing for a while (it then waits for
//                                    input: an analysis has reached its depth)
// The expected outputs are NAME.out and NAME.err. The banner's build date and
// the engine directory are written as <date> and <dir>. With TV_GOLDEN_UPDATE=1
// in the environment the test writes the files instead of comparing them.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "harness.h"

namespace {

const std::string GoldenDir = std::string(TV_SOURCE_DIR) + "/tests/golden/";

void ReplaceAll(std::string& text, const std::string& from, const std::string& to) {
    if (from.empty()) return;
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
}

// The banner's date (the build's) as <date>; the engine directory as <dir>.
std::string Normalise(std::string text, const std::string& dir) {
    ReplaceAll(text, dir + "/", "<dir>/");
    const std::string banner = "# Chess, ";
    size_t at = text.find(banner);
    if (at != std::string::npos) {
        size_t comma = text.find(", ", at + banner.size());
        size_t end = text.find('\n', at);
        if (comma != std::string::npos && end != std::string::npos && comma < end)
            text.replace(comma + 2, end - comma - 2, "<date> ");
    }
    return text;
}

// Waits until the engine has printed nothing for quietMs (30 s at most).
void WaitIdle(e2e::Engine& engine, int quietMs) {
    auto last = std::chrono::steady_clock::now();
    const auto deadline = last + std::chrono::seconds(30);
    size_t seen = engine.outText.size() + engine.errText.size();
    while (std::chrono::steady_clock::now() < deadline) {
        e2e::ReadFor(engine, 50);
        size_t now = engine.outText.size() + engine.errText.size();
        if (now != seen) {
            seen = now;
            last = std::chrono::steady_clock::now();
        } else if (std::chrono::steady_clock::now() - last >= std::chrono::milliseconds(quietMs)) {
            return;
        }
    }
}

struct Transcript {
    std::string out, err;
    int status = -1;
};

Transcript Play(const std::string& script) {
    std::string config = e2e::DefaultConfig;
    bool withConfig = true, withBook = true;
    std::vector<std::string> steps;
    for (const std::string& line : e2e::Lines(script)) {
        if (line == "@config-missing") {
            withConfig = false;
        } else if (line == "@book-missing") {
            withBook = false;
        } else if (line.rfind("@hash ", 0) == 0) {
            ReplaceAll(config, "hash size=\"32\"", "hash size=\"" + line.substr(6) + "\"");
        } else {
            steps.push_back(line);
        }
    }
    std::string dir = e2e::MakeEngineDir(withConfig ? config.c_str() : nullptr, withBook ? e2e::DefaultBook : nullptr);
    if (!withConfig || !withBook) {
        std::filesystem::remove(dir + "/tolvarn");
        std::filesystem::copy_file(TV_ENGINE, dir + "/tolvarn");
    }
    e2e::Engine engine;
    e2e::StartEngine(engine, dir, "", {"TV_TEST_SEED=1", "TV_TEST_CLOCK=0"});
    std::string pending;
    for (const std::string& step : steps) {
        if (step == "@idle") {
            e2e::Send(engine, pending);
            pending.clear();
            WaitIdle(engine, 700);
        } else {
            pending += step + "\n";
        }
    }
    e2e::Send(engine, pending);
    e2e::Outcome outcome = e2e::Finish(engine, 120);
    Transcript t;
    t.out = Normalise(outcome.out, dir);
    t.err = Normalise(outcome.err, dir);
    t.status = outcome.status;
    e2e::RemoveDir(dir);
    return t;
}

class Golden : public ::testing::TestWithParam<const char*> {};

TEST_P(Golden, TranscriptMatches) {
    const std::string name = GetParam();
    const std::string script = e2e::ReadFile(GoldenDir + name + ".in");
    ASSERT_FALSE(script.empty()) << "no script " << name << ".in";
    Transcript t = Play(script);
    const std::string status = "exit " + std::to_string(t.status) + "\n";
    if (const char* update = std::getenv("TV_GOLDEN_UPDATE"); update && std::string(update) == "1") {
        e2e::WriteFile(GoldenDir + name + ".out", t.out);
        e2e::WriteFile(GoldenDir + name + ".err", t.err + status);
        GTEST_SKIP() << "written";
    }
    EXPECT_EQ(t.out, e2e::ReadFile(GoldenDir + name + ".out"));
    EXPECT_EQ(t.err + status, e2e::ReadFile(GoldenDir + name + ".err"));
}

INSTANTIATE_TEST_SUITE_P(Sessions, Golden,
                         ::testing::Values("console_game", "xboard_game", "clocks", "setboard_undo", "save_load",
                                           "analyze", "long_line", "debug_positions", "config_missing",
                                           "book_missing", "hash_size_bad"),
                         [](const auto& info) { return std::string(info.param); });

}  // namespace
