// Thinking on the opponent's time in an xboard session, through the real
// binary: "hard" and "easy", a ponder hit against a miss, and the commands
// that end a ponder search with no move played.
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "harness.h"

using e2e::Engine;
using e2e::Lines;
using e2e::MovesPlayed;

namespace {

// an opening position out of any book, white to move
const char* const Opening = "setboard r1bqkbnr/pppp1ppp/2n5/4p3/4P3/5N2/PPPP1PPP/RNBQKB1R w KQkq - 2 3\n";

using Clock = std::chrono::steady_clock;

void Sleep(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

class PonderTest : public SearchingTest {
protected:
    // an xboard session with pondering on (or, console 1, a console one),
    // after the engine's first move in the opening
    void StartAndMove(const std::string& budget, bool hard = true, bool console = false) {
        e2e::StartEngine(engine, dir);
        e2e::Send(engine, std::string(console ? "" : "xboard\nprotover 2\n") + (hard ? "hard\n" : "") + "post\n" +
                              Opening + "st " + budget + "\ngo\n");
        ASSERT_TRUE(e2e::WaitForOutput(engine, "\nmove ", 20));
    }
    // the reply the engine ponders on, as "hint" tells it
    std::string Expected() {
        e2e::Send(engine, "hint\n");
        if (!e2e::WaitForOutput(engine, "Hint: ", 10)) return "";
        const size_t at = engine.outText.rfind("Hint: ") + 6;
        return engine.outText.substr(at, engine.outText.find('\n', at) - at);
    }
    // what the engine printed after its first move
    std::string AfterFirstMove() {
        const size_t at = engine.outText.find("\nmove ");
        return engine.outText.substr(engine.outText.find('\n', at + 1) + 1);
    }
    Engine engine;
};

TEST_F(PonderTest, HardThinksBetweenMovesAndEasyStops) {
    StartAndMove("0.5");
    // thinking lines of the ponder search follow the move
    Sleep(1500);
    e2e::ReadFor(engine, 100);
    EXPECT_NE(AfterFirstMove().find("\n 5 "), std::string::npos) << AfterFirstMove();
    e2e::Send(engine, "easy\nping 1\n");
    ASSERT_TRUE(e2e::WaitForOutput(engine, "pong 1", 10));
    const size_t seen = engine.outText.size();
    Sleep(700);
    e2e::ReadFor(engine, 100);
    EXPECT_EQ(engine.outText.size(), seen) << engine.outText.substr(seen);
    EXPECT_EQ(MovesPlayed(engine.outText), 1);
    e2e::Finish(engine, 20);
}

TEST_F(PonderTest, NoPonderingWithoutHardOrAtTheConsole) {
    for (bool console : {false, true}) {
        SCOPED_TRACE(console ? "console with hard" : "xboard without hard");
        StartAndMove("0.5", console, console);
        Sleep(800);
        e2e::Send(engine, "ping 2\n");
        ASSERT_TRUE(e2e::WaitForOutput(engine, "pong 2", 10));
        const std::string after = AfterFirstMove();
        // nothing searched after the move (a console move shows the board first)
        EXPECT_EQ(after.find("\n 2 "), std::string::npos) << after;
        EXPECT_EQ(after.rfind(" 2 ", 0), std::string::npos) << after;
        e2e::Finish(engine, 20);
    }
}

// With a clock of 80 s (a budget of 2 s: no level, 40 moves to go), a hit
// after 4 s of pondering moves at once, while a miss searches afresh for
// most of its budget.
TEST_F(PonderTest, HitAnswersAtOnceAndAMissSearchesAfresh) {
    for (bool hit : {true, false}) {
        SCOPED_TRACE(hit ? "hit" : "miss");
        StartAndMove("3");
        Sleep(4000);
        std::string reply = Expected();
        ASSERT_FALSE(reply.empty());
        if (!hit) reply = reply == "a7a6" ? "h7h6" : "a7a6";
        const size_t before = engine.outText.size();
        const auto start = Clock::now();
        e2e::Send(engine, "time 8000\notim 8000\n" + reply + "\n");
        bool moved = false;
        while (!moved && Clock::now() - start < std::chrono::seconds(20)) {
            e2e::ReadFor(engine, 10);
            moved = engine.outText.find("\nmove ", before - 1) != std::string::npos;
        }
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        ASSERT_TRUE(moved);
        // the budget already spent by the ponder search when it was a hit
        if (hit)
            EXPECT_LT(seconds, 1.0);
        else
            EXPECT_GT(seconds, 1.2);
        e2e::Send(engine, "force\ngetmoves\nping 3\n");
        ASSERT_TRUE(e2e::WaitForOutput(engine, "pong 3", 20));
        EXPECT_NE(engine.outText.find(" " + reply + " "), std::string::npos);
        e2e::Finish(engine, 20);
    }
}

// Each command ends the ponder search at once, no move comes of it, and the
// command then acts as when the engine is idle.
TEST_F(PonderTest, CommandsEndThePonderSearchWithoutAMove) {
    struct Case {
        const char* command;
        int movesAfter;   // the moves of the game after it: the engine's, or none
    } cases[] = {
        {"force\n", 1},
        {"new\n", 0},
        {"undo\n", 0},
        {"remove\n", 1},   // two moves to take back, and the game holds one
        {"setboard 4k3/8/8/8/8/8/4P3/4K3 w - - 0 1\n", 0},
        {"result 1-0 {White wins}\n", 1},
        {"easy\n", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        StartAndMove("0.3");
        Sleep(300);
        const auto start = Clock::now();
        e2e::Send(engine, std::string(c.command) + "force\ngetmoves\nping 4\n");
        ASSERT_TRUE(e2e::WaitForOutput(engine, "pong 4", 20));
        EXPECT_LT(std::chrono::duration<double>(Clock::now() - start).count(), 2.0);
        EXPECT_EQ(MovesPlayed(engine.outText), 1) << engine.outText;
        // the game holds nothing of the ponder search: "getmoves" answers
        // just before the pong
        const std::vector<std::string> lines = Lines(engine.outText);
        size_t pong = 0;
        while (pong < lines.size() && lines[pong] != "pong 4") pong++;
        ASSERT_GT(pong, 0u);
        const std::string& moves = lines[pong - 1];
        int count = 0;
        for (char ch : moves) count += ch == ' ';
        EXPECT_EQ(count, c.movesAfter) << moves;
        e2e::Finish(engine, 20);
    }
    // quit and the end of input end the session at once
    for (const char* ending : {"quit\n", ""}) {
        StartAndMove("0.3");
        Sleep(300);
        const auto start = Clock::now();
        e2e::Send(engine, ending);
        e2e::Outcome run = e2e::Finish(engine, 20);
        EXPECT_EQ(run.status, 0);
        EXPECT_LT(std::chrono::duration<double>(Clock::now() - start).count(), 2.0);
        EXPECT_EQ(MovesPlayed(run.out), 1);
    }
}

}  // namespace
