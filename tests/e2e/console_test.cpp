// The console commands through the real binary: start-up lines, quitting,
// help, "test", the handshake, force mode with undo and redo, "deb",
// "setboard", "st" and "time".
#include <cctype>
#include <cstring>
#include <string>

#include "harness.h"

using e2e::CountOf;
using e2e::Lines;
using e2e::Outcome;
using e2e::Replies;

namespace {

// what the default directory prints before the first command
const char* const StartLines =
    "# hash table init: \n"
    "# get mem 3145728 byte(s) \n"
    "# <help> - help \n"
    "# move: ? \n";

// Empty light squares print as '-' and empty dark ones as a blank, so the pattern shifts by one
// file from rank to rank: a6 is '-', a5 is blank. Upper case is White, lower case Black.
const char* const InitialBoard =
    "8  r n b q k b n r \n"
    "7  p p p p p p p p \n"
    "6  -   -   -   -   \n"
    "5    -   -   -   - \n"
    "4  -   -   -   -   \n"
    "3    -   -   -   - \n"
    "2  P P P P P P P P \n"
    "1  R N B Q K B N R \n"
    "\n"
    "   a b c d e f g h \n"
    "moves: 0\n"
    "side:  white\n";

// "# Chess, <version>, <Mmm dd yyyy> ": the version of digits and dots,
// the build date as the compiler writes it
bool BannerIsWellFormed(const std::string& line) {
    const std::string prefix = "# Chess, ";
    if (line.rfind(prefix, 0) != 0) return false;
    // The search starts behind the prefix, whose own ", " would otherwise match first. A comma
    // right at prefix.size() means an empty version and is refused.
    size_t comma = line.find(", ", prefix.size());
    if (comma == std::string::npos || comma == prefix.size()) return false;
    for (size_t i = prefix.size(); i < comma; i++)
        if (!isdigit(static_cast<unsigned char>(line[i])) && line[i] != '.') return false;
    // What follows the comma is 11 characters of date and one trailing space, hence the size of
    // 12. The size is tested first in the condition below, so the fixed indexes from there on stay
    // inside the string.
    std::string date = line.substr(comma + 2);
    if (date.size() != 12 || date[3] != ' ' || date[6] != ' ' || date[11] != ' ') return false;
    if (!isupper(static_cast<unsigned char>(date[0])) || !islower(static_cast<unsigned char>(date[1])) ||
        !islower(static_cast<unsigned char>(date[2])))
        return false;
    // The compiler pads a day below 10 with a space, as in "Jan  5 2024", so the tens place may be
    // blank but the units place must be a digit.
    if ((date[4] != ' ' && !isdigit(static_cast<unsigned char>(date[4]))) || !isdigit(static_cast<unsigned char>(date[5])))
        return false;
    for (int i = 7; i < 11; i++)
        if (!isdigit(static_cast<unsigned char>(date[i]))) return false;
    return true;
}

// standard output after the start-up lines
TEST_F(EngineTest, StartUpLinesAndQuit) {
    Outcome run = Run("quit\n");
    EXPECT_EQ(run.status, 0);
    std::vector<std::string> lines = Lines(run.out);
    // An ASSERT, because lines[0] is read right below and must exist.
    ASSERT_GE(lines.size(), 1u);
    EXPECT_TRUE(BannerIsWellFormed(lines[0])) << lines[0];
    // The +1 skips the newline of the banner. Comparing the whole rest, not a part of it, also
    // shows that "quit" itself prints nothing.
    EXPECT_EQ(run.out.substr(lines[0].size() + 1), StartLines);
    EXPECT_EQ(run.err, "# learn file notfound, load book-file \n");
}

TEST_F(EngineTest, QuitNowAndEndOfInputEndWithStatusZero) {
    // The word after "quit" does not stop the command from being recognised, while "quitting"
    // further down is a different word and is reported as unknown.
    Outcome now = Run("quit now\npos\n");
    EXPECT_EQ(now.status, 0);
    EXPECT_EQ(Replies(now), "");  // nothing after quit is read
    // The input ends here without a "quit"; the engine must still answer the pending "pos" and end
    // with status 0.
    Outcome end = Run("pos\n");
    EXPECT_EQ(end.status, 0);
    EXPECT_EQ(Replies(end), InitialBoard);
    Outcome quitting = Run("quitting\n\n    \n");
    EXPECT_EQ(quitting.status, 0);
    EXPECT_EQ(Replies(quitting), "");  // blank lines print nothing
    EXPECT_NE(quitting.err.find("# unknow: quitting\n"), std::string::npos);
}

// "perft N" splits the game's position by root move; a bad depth is refused.
TEST_F(EngineTest, PerftOfTheGamePosition) {
    // After e2e4 Black has 20 moves, and the White replies to them add up to 600; d7d5 alone
    // allows 31. Depth 21 and a missing depth are the two refused calls, so only one "Nodes
    // searched" total may appear.
    Outcome run = Run("force\ne2e4\nperft 2\nperft 21\nperft\n");
    EXPECT_NE(run.out.find("\nd7d5: 31\n"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("\n\nNodes searched: 600\n"), std::string::npos) << run.out;
    EXPECT_EQ(e2e::CountOf(run.out, "Nodes searched"), 1);
    EXPECT_EQ(e2e::CountOf(run.err, "# unknow: perft\n"), 2) << run.err;
}

TEST_F(EngineTest, HelpText) {
    // "helpme" and "xhelp" also get the help text, so the word counts even inside a longer one,
    // unlike "quit".
    Outcome run = Run("help\nhelpme\nxhelp\npos help\n");
    std::string help =
        "#  move formet(user input):                 \n"
        "#          <from><to>[promote_piece]        \n"
        "#    sample:                                \n"
        "#          e2e4,  a6a7q                     \n"
        "#  <quit>            - exit and save learn. \n"
        "#  <undo>            - go to back           \n"
        "#  <redo>            - ---                  \n"
        "#  <new>             - new game             \n"
        "#  <force>           - for input moves      \n"
        "#  <st> <second>     - time per. move       \n"
        "#  <go>              - get move             \n"
        "#  <strength> [elo|off] - play weaker: 800 to 1930 Elo, or full \n"
        "#  <setboard>  <fen_pos> - put position     \n"
        "#  <pos>             - show position        \n"
        "#  <getmoves>        - print all moves      \n"
        "#  <save> [file], <load> [file] - save(load) game in binary format \n"
        "#  run undo xboard (winboard):                         \n"
        "#        xboard -fcp ./tolvarn              \n"
        "#        winboard -fd -fcp tolvarn          \n"
        "#  prog. search  output format:             \n"
        "#        depth  score  time(1/100sec.)  pos/sec   pv-line         \n"
        "#  about:                                   \n"
        "#       tolvarn  \n"
        "#       README.md  \n"
        "#       the project's issue tracker  \n";
    // three times the help, then the board of "pos help" (its first token is pos)
    EXPECT_EQ(Replies(run), help + help + help + InitialBoard);
}

TEST_F(EngineTest, MovesToGoTable) {
    // An entry "(n)m" gives the moves to go m after n half-moves: 40 less half of n rounded up, so
    // 5 gives 40 - 3 = 37. The count starts again every 80 half-moves: 78 gives 1, 79 and 80 both
    // give 40, and 81 gives 39.
    Outcome run = Run("test\n");
    std::string line = Replies(run);
    ASSERT_EQ(CountOf(line, "\n"), 1);
    EXPECT_EQ(line.rfind("   ---->(0)40 (1)39 (2)39 (3)38 (4)38 (5)37 ", 0), 0u) << line;
    // The entries run from 0 to 163, one "(" each. The arrow stands only in front of entries whose
    // value is 40, which are the five listed below.
    EXPECT_EQ(CountOf(line, "("), 164);
    EXPECT_EQ(CountOf(line, "   ---->"), 5);
    for (const char* marked : {"   ---->(0)40 ", "   ---->(79)40 ", "   ---->(80)40 ", "   ---->(159)40 ", "   ---->(160)40 "})
        EXPECT_NE(line.find(marked), std::string::npos) << marked;
    for (const char* entry : {" (77)1 ", " (78)1 ", " (81)39 ", " (158)1 "}) EXPECT_NE(line.find(entry), std::string::npos) << entry;
    EXPECT_NE(line.find(" (163)38 \n"), std::string::npos);
}

// after "xboard" the protover reply is one feature list with a single done
// at its end; the protocol's other words are taken quietly
TEST_F(EngineTest, XboardHandshakeAndSilenceOnUnknownProtocolCommands) {
    Outcome run = Run(
        "xboard\nprotover 2\n"
        "accepted setboard\naccepted done\nnew\nrandom\nlevel 40 0:30 0\npost\nhard\neasy\n"
        "computer\nname fairymax\notim 3000\nresult 1-0 {White mates}\nnopost\nping 1\n");
    // the name carries the version of the banner, "# Chess, <version>, <date> "
    size_t comma = run.out.find(", ");
    // The version lies between the first two ", " of the output. With "# Chess, 1.2, " they are at
    // 7 and 12, so the text starts at 9 and has 12 - 7 - 2 = 3 characters.
    std::string version = run.out.substr(comma + 2, run.out.find(", ", comma + 2) - comma - 2);
    // The exact comparison proves the silence of the words in between, and the closing "pong 1"
    // proves that the engine read through all of them.
    EXPECT_EQ(Replies(run),
              "feature ping=1 setboard=1 analyze=1 sigint=0 sigterm=0 colors=0 usermove=0 draw=0 reuse=1 "
              "variants=\"normal\" name=0 nps=1 smp=1 myname=\"tolvarn " + version + "\"\n"
              "feature option=\"MultiPV -spin 1 1 8\"\nfeature option=\"Limit Strength -check 0\"\n"
              "feature option=\"Elo -spin 1930 800 1930\"\nfeature done=1\n"
              "pong 1\n");
    EXPECT_EQ(CountOf(run.err, "# unknow: "), 0) << run.err;
}

TEST_F(EngineTest, ForceModeUndoRedoAndGetmoves) {
    Outcome run = Run(
        "force\ngetmoves\ne2e4\ne7e5\ng1f3\ngetmoves\n"
        "undo\ngetmoves\n"
        "redo\ngetmoves\n"
        "undo\nundo\nundo\nundo\ngetmoves\n"  // one undo too many does nothing
        "redo\nredo\nredo\nredo\ngetmoves\npos\n");
    // Each getmoves prints one line, an empty one when no move has been played. The fourth undo
    // and the fourth redo find nothing left to do, so the final board stands after three
    // half-moves with Black to move.
    EXPECT_EQ(Replies(run),
              "\n"
              "e2e4 e7e5 g1f3 \n"
              "e2e4 e7e5 \n"
              "e2e4 e7e5 g1f3 \n"
              "\n"
              "e2e4 e7e5 g1f3 \n"
              "8  r n b q k b n r \n"
              "7  p p p p   p p p \n"
              "6  -   -   -   -   \n"
              "5    -   - p -   - \n"
              "4  -   -   P   -   \n"
              "3    -   -   N   - \n"
              "2  P P P P - P P P \n"
              "1  R N B Q K B   R \n"
              "\n"
              "   a b c d e f g h \n"
              "moves: 2\n"
              "side:  black\n");
    // Only the start-up message is there: an undo or redo with nothing to act on is not reported
    // as an error either.
    EXPECT_EQ(run.err, "# learn file notfound, load book-file \n");
}

TEST_F(EngineTest, RedoReplaysTheUndoneMovesAfterAnIllegalMoveTypedInBetween) {
    // e2e5 and the castling word run the legality filter of the position
    // whose redo moves are waiting; redo must still play g1f3 and e7e5
    Outcome run = Run(
        "force\ne2e4\ne7e5\ng1f3\nundo\nundo\ne2e5\no-o\na1a8\nredo\ne1e3\nredo\ngetmoves\npos\n");
    std::string replies = Replies(run);
    // The move list holds no '8', so the first one is the rank label that opens the board printed
    // by "pos"; everything before it is the getmoves reply.
    EXPECT_EQ(replies.substr(0, replies.find('8')), "e2e4 e7e5 g1f3 \n");
    // The knight on f3 shows that redo changed the board as well, not just the move list.
    EXPECT_NE(replies.find("3    -   -   N   - \n"), std::string::npos) << replies;
    EXPECT_NE(replies.find("moves: 2\nside:  black\n"), std::string::npos) << replies;
    EXPECT_EQ(CountOf(run.err, "# unknow: "), 4);  // e2e5, o-o, a1a8, e1e3
}

TEST_F(EngineTest, NewMoveAfterUndoDropsTheRedoMoves) {
    // c7c5 takes the place of the undone e7e5, so the first redo has nothing to play. "new"
    // empties the game, and the redo after it must not bring old moves back, which leaves two
    // empty lists.
    Outcome run = Run("force\ne2e4\ne7e5\nundo\nc7c5\nredo\ngetmoves\nnew\ngetmoves\nredo\ngetmoves\n");
    EXPECT_EQ(Replies(run), "e2e4 c7c5 \n\n\n");
}

// A number for the "deb" command and the side to move that "pos" must then show.
struct DebCase {
    int number;
    const char* side;
};

TEST_F(EngineTest, DebugPositions) {
    const DebCase cases[] = {{1, "black"}, {2, "black"}, {3, "white"}, {4, "white"}, {5, "black"},
                             {6, "white"}, {7, "white"}, {8, "white"}, {9, "white"}, {10, "white"}};
    std::string input = "force\n";
    for (const DebCase& c : cases) input += "deb " + std::to_string(c.number) + "\npos\n";
    Outcome run = Run(input);
    EXPECT_EQ(run.err, "# learn file notfound, load book-file \n");
    std::string replies = Replies(run);
    // Ten counts of zero show that every position was loaded, and as a fresh game rather than on
    // top of an earlier one.
    EXPECT_EQ(CountOf(replies, "moves: 0\n"), 10);
    size_t at = 0;
    for (const DebCase& c : cases) {
        // The boards come out in the order of the cases, so the search resumes from the last
        // match. Without the at++ at the end of the loop it would find the same board again.
        at = replies.find("side:  ", at);
        ASSERT_NE(at, std::string::npos);
        EXPECT_EQ(replies.substr(at, 7 + strlen(c.side)), std::string("side:  ") + c.side) << "deb " << c.number;
        at++;
    }
    // deb 8 has black's king on b5
    EXPECT_NE(replies.find("5  p k   -   -   p \n"), std::string::npos);
}

TEST_F(EngineTest, DebugPositionWithBadArguments) {
    // Valid numbers are 1 to 10, so 0, 11 and -1 fall outside. "3x" is refused as a whole and not
    // read as 3.
    Outcome run = Run("force\ne2e4\ndeb\ndeb 0\ndeb 11\ndeb x\ndeb 3x\ndeb -1\ngetmoves\n");
    EXPECT_EQ(CountOf(run.err, "#error\n"), 6);
    EXPECT_EQ(Replies(run), "e2e4 \n");  // the game is untouched
}

TEST_F(EngineTest, SetboardAcceptedAndRefused) {
    Outcome run = Run(
        "force\ne2e4\nsetboard 4k3/8/8/8/8/8/8/4K2R b K - 0 40\npos\n"
        "setboard 4k3/8/8/8/8/8/8/4K3 x\nsetboard\nsetboard   \npos\ngetmoves\n");
    std::string board =
        "8  -   -   k   -   \n"
        "7    -   -   -   - \n"
        "6  -   -   -   -   \n"
        "5    -   -   -   - \n"
        "4  -   -   -   -   \n"
        "3    -   -   -   - \n"
        "2  -   -   -   -   \n"
        "1    -   - K -   R \n"
        "\n"
        "   a b c d e f g h \n"
        "moves: 0\n"
        "side:  black\n";
    // The second board equals the first because the refused calls leave the accepted position in
    // place. The empty last line shows that the accepted setboard dropped e2e4. The move number 40
    // in the FEN does not reach the "moves:" line.
    EXPECT_EQ(Replies(run), board + board + "\n");
    EXPECT_EQ(CountOf(run.err, "# unknow: setboard\n"), 3);
}

TEST_F(EngineTest, SetboardRefusesAKingThatCanBeTaken) {
    // White to move could take Black's king: no game reaches this; the game
    // in place goes on, and "go" finds a move
    Outcome run = Run(
        "force\ne2e4\nsetboard 7k/8/6K1/8/8/8/8/7Q w - -\ngetmoves\n"
        "setboard 7k/8/6K1/8/8/8/8/7Q b - -\nst 0.1\ngo\n");
    // The two FENs differ only in the side to move: the queen on h1 checks h8 in both, which is
    // legal only with Black to move, so just the first is refused.
    EXPECT_EQ(CountOf(run.err, "# unknow: setboard\n"), 1) << run.err;
    std::string replies = Replies(run);
    EXPECT_EQ(replies.substr(0, 6), "e2e4 \n");
    EXPECT_NE(replies.find("\nmove h8g8\n"), std::string::npos) << replies;  // the one escape
    EXPECT_EQ(CountOf(replies, "the end"), 0);
}

TEST_F(EngineTest, StAndTimeWithoutANumber) {
    // A missing number, "x" and -1 are refused for "st", while 2.5 and "1." with nothing behind
    // the point are taken. For "time", a missing number, trailing letters and a value too large
    // for 32 bits are refused.
    Outcome run = Run("st\nst x\nst -1\nst 2.5\nst 1.\ntime\ntime 12x\ntime 99999999999\n");
    EXPECT_EQ(Replies(run), "");
    EXPECT_EQ(CountOf(run.err, "# unknow: st\n"), 3);
    EXPECT_EQ(CountOf(run.err, "# unknow: time\n"), 3);
    // A refused "time" must not go on to work out a budget, which would show up as a warning.
    EXPECT_EQ(CountOf(run.err, "# warning"), 0);
}

// "time" warnings tell the budget: at most 299 hundredths or above 30000
TEST_F(EngineTest, TimeBudgetsAndWarnings) {
    // 78 is 19 full cycles and two moves more, so both knights end up developed and the later
    // steps can go on with f3g1 and f6g8.
    std::string knights;  // 78 half-moves of knight shuffling
    const char* cycle[] = {"g1f3", "g8f6", "f3g1", "f6g8"};
    for (int i = 0; i < 78; i++) knights += std::string(cycle[i % 4]) + "\n";
    struct Step {
        std::string input;
        const char* warning;  // nullptr: no warning
    };
    // All steps run in one session, so each starts from the position the earlier ones left; their
    // order matters. The budget is the time divided by the moves to go: 11661 / 39 = 299 warns,
    // 11700 / 39 = 300 does not. "new" leaves force mode, so "force" follows it each time.
    const Step steps[] = {
        {"time 6000\n", "# warning:  time is < 3 sec \n"},   // 6000 / 40 = 150
        {"time 12000\n", nullptr},                            // 300
        {"time 11999\n", "# warning:  time is < 3 sec \n"},  // 299
        {"time 1200040\n", "# warning:  time is > 5 min \n"},  // 30001
        {"time 1200000\n", nullptr},                          // 30000
        {"time -5\n", "# warning:  time is < 3 sec \n"},
        {"e2e4\ntime 11661\n", "# warning:  time is < 3 sec \n"},  // one half-move: 39 to go, 299
        {"time 11700\n", nullptr},                                  // 300
        {"new\nforce\ne2e4\ne7e5\ng1f3\ng8f6\nf3g1\nf6g8\ng1f3\ng8f6\nf3g1\nf6g8\ntime 10465\n",
         "# warning:  time is < 3 sec \n"},  // ten half-moves: 35 to go, 299
        {"time 10500\n", nullptr},           // 300
        {"time 6000\n", "# warning:  time is < 3 sec \n"},  // 171
        {"new\nforce\n" + knights + "time 30000\n", nullptr},  // one move to go
        {"time 30001\n", "# warning:  time is > 5 min \n"},
        {"f3g1\ntime 1200000\n", nullptr},                     // 79 half-moves: 40 to go again
        {"f6g8\ntime 1200040\n", "# warning:  time is > 5 min \n"},  // 80 half-moves: 40
    };
    std::string input = "force\n", expected = "# learn file notfound, load book-file \n";
    for (const Step& s : steps) {
        input += s.input;
        if (s.warning) expected += s.warning;
    }
    Outcome run = Run(input);
    // Comparing the whole error output catches a missing warning, an extra one and a wrong order,
    // and also any knight move that was refused.
    EXPECT_EQ(run.err, expected);
}

}  // namespace
