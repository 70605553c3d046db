// "save" and "load": the 17176-byte record image, default names, refused
// files, and crafted files whose fields break the record.
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>

#include "harness.h"

using e2e::CountOf;
using e2e::FileExists;
using e2e::Outcome;
using e2e::ReadFile;
using e2e::WriteFile;
using e2e::Replies;

namespace {

// Tests assert this size before they read fields with ReadInt, which does no bounds check. A file
// one byte shorter is refused on load, while bytes after the record are ignored.
constexpr size_t RecordSize = 17176;

// offsets of the record image
constexpr size_t BoardAt = 4, ColorAt = 260, SlotOfAt = 516, SlotSquareAt = 772, LastSlotAt = 908,
                 PieceCountAt = 916, MaterialAt = 980, CastleRightsAt = 1116, SideAt = 1120, XsideAt = 1124,
                 CastleCountAt = 1128, KingSquareAt = 1136, EpSquareAt = 1144, PaddingAt = 1148, HashKeyAt = 1152,
                 StartKeyAt = 1160, GameTopAt = 1168, GameLengthAt = 1172, MovesAt = 1176, KeysAt = 3176,
                 UndoAt = 7176;

// Reads a 4-byte field in the machine's own byte order. memcpy lets the offset be unaligned for an
// int. The caller must make sure that at + 4 lies within bytes, since nothing here checks it.
int32_t ReadInt(const std::string& bytes, size_t at) {
    int32_t value;
    memcpy(&value, bytes.data() + at, 4);
    return value;
}

// Takes the string by value, so the caller's good image stays intact and each crafted file differs
// from it in one field. The length is unchanged, which keeps a crafted file from being refused
// merely as too short.
std::string WithInt(std::string bytes, size_t at, int32_t value) {
    memcpy(bytes.data() + at, &value, 4);
    return bytes;
}

// Flipping a bit changes the byte whatever it held, so a key can be damaged without the test
// knowing its right value.
std::string WithFlippedBit(std::string bytes, size_t at) {
    bytes[at] = char(bytes[at] ^ 1);
    return bytes;
}

// a game with a capture, a recapture and castling; the castling is taken
// back, so it waits as a redo move
const char* const Game = "force\ne2e4\nd7d5\ne4d5\nd8d5\ng1f3\nc8g4\nf1e2\nb8c6\ne1g1\nundo\n";
// The eight moves left after the undo, in the form "getmoves" prints them: a space after each
// move, then a line end. The castling is absent because it waits as a redo move.
const char* const GameMoves = "e2e4 d7d5 e4d5 d8d5 g1f3 c8g4 f1e2 b8c6 \n";

// Checks the round trip from both sides: through the engine's replies, then through the bytes of
// the file. The "new" between save and load empties the game, so the moves listed afterwards can
// come from the file alone.
TEST_F(EngineTest, SaveAndLoadRoundTrip) {
    Outcome run = Run(std::string(Game) +
                      "save game1.dat\nnew\ngetmoves\nload game1.dat\ngetmoves\nredo\ngetmoves\npos\n");
    std::string replies = Replies(run);
    // The text before "8  ", the start of the board that "pos" prints, holds the three move lists:
    // an empty line after "new", eight moves after the load, and nine once "redo" has castled
    // again.
    EXPECT_EQ(replies.substr(0, replies.find("8  ")),
              std::string("\n") + GameMoves + "e2e4 d7d5 e4d5 d8d5 g1f3 c8g4 f1e2 b8c6 e1g1 \n");
    EXPECT_NE(replies.find("1  R N B Q   R K - \n"), std::string::npos) << replies;  // castled
    // The directory has no learn file at the first run, hence the one notice. Comparing the whole
    // text also shows that neither save nor load reported an error.
    EXPECT_EQ(run.err, "# learn file notfound, load book-file \n");
    std::string file = ReadFile(dir + "/game1.dat");
    ASSERT_EQ(file.size(), RecordSize);
    EXPECT_EQ(ReadInt(file, 0), 11);
    // Nine moves were entered and one taken back: the top counts the 8 still played, the length
    // counts all 9. Entries from top up to length are the redo moves.
    EXPECT_EQ(ReadInt(file, GameTopAt), 8);
    EXPECT_EQ(ReadInt(file, GameLengthAt), 9);
    // Move words take 4 bytes each, so entry 8 lies at 1176 + 32 = 1208. It is the first entry at
    // or above the top, here the castling. The cast makes the comparison with the hexadecimal word
    // unsigned.
    EXPECT_EQ(uint32_t(ReadInt(file, MovesAt + 8 * 4)), 0x08006f3eu);  // the redo move, kept in the file
}

// A successful save or load makes its file name the default for later commands, and a failed one
// must not. After other.dat is saved, a load of a missing file, a save into a missing directory
// and a load of a directory all fail, yet the last bare "load" still reads other.dat, so "e2e4" is
// listed twice.
TEST_F(EngineTest, DefaultSaveNameAndTheNameOfTheLastSuccess) {
    mkdir((dir + "/games").c_str(), 0755);  // opens, but cannot be read
    Outcome run = Run(
        "save\nforce\ne2e4\nsave other.dat\nnew\nload\ngetmoves\n"  // load without a name reads other.dat
        "load missing.dat\nsave /no/such/dir/x.dat\nload games\nnew\nload\ngetmoves\n");
    EXPECT_EQ(Replies(run), "e2e4 \ne2e4 \n");
    // The bare "save" came before any move and before any name was given, so it went to the
    // built-in default name with an empty game.
    std::string initial = ReadFile(dir + "/tolvarn_save_game.dat");
    ASSERT_EQ(initial.size(), RecordSize);
    EXPECT_EQ(ReadInt(initial, GameTopAt), 0);
    EXPECT_EQ(ReadInt(initial, GameLengthAt), 0);
    EXPECT_NE(run.err.find("# error open file missing.dat \n"), std::string::npos);
    EXPECT_NE(run.err.find("# error write file /no/such/dir/x.dat \n# /no/such/dir/x.dat: No such file or directory\n"),
              std::string::npos)
        << run.err;
    EXPECT_NE(run.err.find("# error open file missing.dat \n# missing.dat: No such file or directory\n"),
              std::string::npos)
        << run.err;
    EXPECT_NE(run.err.find("# error open file games \n# games: Is a directory\n"), std::string::npos) << run.err;
}

// Runs the engine with a limit of limit bytes on every file it writes, as a
// full disk would stop its writes.
Outcome RunWithFileSizeLimit(const std::string& dir, const std::string& input, rlim_t limit) {
    // The engine inherits the limit when it is started, so it has to be set in this process first.
    rlimit kept{};
    getrlimit(RLIMIT_FSIZE, &kept);
    rlimit small = kept;
    // Lowers the soft limit alone. The hard limit stays as it was, so the old soft value can be
    // put back without privileges.
    small.rlim_cur = limit;
    setrlimit(RLIMIT_FSIZE, &small);
    e2e::Engine engine;
    e2e::StartEngine(engine, dir);
    // Restored as soon as the engine has started, since the limit would otherwise also hold for
    // files the tests write later. The running engine keeps the small one.
    setrlimit(RLIMIT_FSIZE, &kept);
    e2e::Send(engine, input);
    return e2e::Finish(engine, 60);
}

// The limit of 8192 bytes lies below the 17176 of a record, so the save breaks off partway.
// Writing straight into good.dat would have destroyed the earlier game by then.
TEST_F(EngineTest, FailedSaveLeavesTheOldFileWhole) {
    ASSERT_EQ(Run(std::string(Game) + "save good.dat\n").status, 0);
    const std::string good = ReadFile(dir + "/good.dat");
    ASSERT_EQ(good.size(), RecordSize);
    // the new version does not fit under the limit: the old file stays, the
    // engine goes on, and the default name is still the last good one
    Outcome run =
        RunWithFileSizeLimit(dir, "load good.dat\nnew\nforce\nd2d4\nsave good.dat\nnew\nload\ngetmoves\n", 8192);
    // A write beyond the limit raises SIGXFSZ, which by default kills the process. Status 0
    // therefore also shows that the engine survives the signal and sees an ordinary write error.
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.err.find("# error write file good.dat \n# good.dat: File too large\n"), std::string::npos) << run.err;
    EXPECT_EQ(ReadFile(dir + "/good.dat"), good);
    // The bare "load" after the failed save brings back the eight old moves, not d2d4: both the
    // file and the default name came through.
    EXPECT_EQ(Replies(run), GameMoves);
    // No partly written file may stay behind under a name beginning "good.dat.". rfind with
    // position 0 is a prefix test, and good.dat itself passes because it lacks the final dot.
    for (const auto& entry : std::filesystem::directory_iterator(dir))
        EXPECT_EQ(entry.path().filename().string().rfind("good.dat.", 0), std::string::npos) << entry.path();
}

// The target exists beforehand, empty and with mode 0600, so that a save which replaced the link,
// or put a new file in the target's place with other permissions, would show. Loading by the real
// name proves the game arrived there.
TEST_F(EngineTest, SaveThroughASymlinkWritesItsFile) {
    mkdir((dir + "/games").c_str(), 0755);
    WriteFile(dir + "/games/real.dat", "");
    chmod((dir + "/games/real.dat").c_str(), 0600);
    ASSERT_EQ(symlink("games/real.dat", (dir + "/link.dat").c_str()), 0);
    Outcome run = Run(std::string(Game) + "save link.dat\nnew\nload games/real.dat\ngetmoves\n");
    EXPECT_EQ(Replies(run), GameMoves);
    struct stat link, real;
    // lstat looks at the link itself, stat at the file it would lead to.
    ASSERT_EQ(lstat((dir + "/link.dat").c_str(), &link), 0);
    ASSERT_EQ(stat((dir + "/games/real.dat").c_str(), &real), 0);
    EXPECT_TRUE(S_ISLNK(link.st_mode));
    EXPECT_EQ(real.st_mode & 0777, 0600u);
    EXPECT_EQ(size_t(real.st_size), RecordSize);
}

// A zero move word ends the redo moves even when the stored length reaches further. The file is
// still accepted, and a "redo" with nothing left does nothing.
TEST_F(EngineTest, RedoMovesEndAtTheirFirstZeroEntry) {
    // three redo moves wait: f1e2, b8c6 and the castling
    ASSERT_EQ(Run(std::string(Game) + "undo\nundo\nsave three.dat\n").status, 0);
    const std::string three = ReadFile(dir + "/three.dat");
    ASSERT_EQ(ReadInt(three, GameTopAt), 6);
    ASSERT_EQ(ReadInt(three, GameLengthAt), 9);
    // Entries 6, 7 and 8 are waiting. A zero in entry 7 leaves f1e2 alone to redo, and the
    // castling behind it is out of reach, so the second "redo" adds nothing. A zero in entry 6, as
    // in first.dat, leaves none.
    WriteFile(dir + "/second.dat", WithInt(three, MovesAt + 7 * 4, 0));
    WriteFile(dir + "/first.dat", WithInt(three, MovesAt + 6 * 4, 0));
    Outcome run = Run("load second.dat\nredo\nredo\ngetmoves\nload first.dat\nredo\ngetmoves\n");
    EXPECT_EQ(CountOf(run.err, "# error"), 0) << run.err;
    EXPECT_EQ(Replies(run), "e2e4 d7d5 e4d5 d8d5 g1f3 c8g4 f1e2 \ne2e4 d7d5 e4d5 d8d5 g1f3 c8g4 \n");
}

// Entering d2d4 first gives the engine a game to lose: it must still be there after the four
// refusals, and be replaced once long.dat loads.
TEST_F(EngineTest, ShortLongAndWrongVersionFiles) {
    ASSERT_EQ(Run(std::string(Game) + "save good.dat\n").status, 0);
    std::string good = ReadFile(dir + "/good.dat");
    ASSERT_EQ(good.size(), RecordSize);
    WriteFile(dir + "/short.dat", good.substr(0, RecordSize - 1));
    WriteFile(dir + "/empty.dat", "");
    // The version is the first field, 11 in a good file. One below and one above are both tried,
    // so neither older nor newer records are accepted.
    WriteFile(dir + "/v10.dat", WithInt(good, 0, 10));
    WriteFile(dir + "/v12.dat", WithInt(good, 0, 12));
    WriteFile(dir + "/long.dat", good + "trailing bytes are not read");
    Outcome run = Run(
        "force\nd2d4\nload short.dat\nload empty.dat\nload v10.dat\nload v12.dat\ngetmoves\n"
        "load long.dat\ngetmoves\n");
    EXPECT_EQ(Replies(run), std::string("d2d4 \n") + GameMoves);
    // each refusal with the line of its reason
    const std::pair<const char*, const char*> refused[] = {{"short.dat", "not a saved game: too short"},
                                                           {"empty.dat", "not a saved game: too short"},
                                                           {"v10.dat", "not a saved game of this version"},
                                                           {"v12.dat", "not a saved game of this version"}};
    for (const auto& [name, reason] : refused)
        EXPECT_NE(run.err.find(std::string("# error open file ") + name + " \n# " + name + ": " + reason + "\n"),
                  std::string::npos)
            << name << "\n" << run.err;
    EXPECT_EQ(CountOf(run.err, "# error open file"), 4);
}

// "save" goes into a regular file or a new one, never into the engine's
// own files or its standard output, whatever the name it is given; "load"
// of a file that is no saved game says why.
TEST_F(EngineTest, SaveRefusesTheEnginesOwnFilesAndLoadSaysWhy) {
    ASSERT_EQ(Run("quit\n").status, 0);   // a learn file to protect
    const std::string config = ReadFile(dir + "/tolvarn.cfg"), book = ReadFile(dir + "/tolvarn.bk");
    ASSERT_EQ(symlink("tolvarn.cfg", (dir + "/link.cfg").c_str()), 0);
    // A hard link has no target to resolve, so its path never leads to tolvarn.bk. It can be
    // recognised by the identity of the file, such as its device and inode.
    ASSERT_EQ(link((dir + "/tolvarn.bk").c_str(), (dir + "/hard.bk").c_str()), 0);
    std::filesystem::create_directory(dir + "/sub");
    struct Case {
        const char* name;
        const char* reason;
    } cases[] = {
        {"tolvarn.cfg", "the engine's configuration"},
        {"./link.cfg", "the engine's configuration"},
        {"sub/../tolvarn.cfg", "the engine's configuration"},
        {"hard.bk", "the engine's opening book"},
        {"tolvarn.lrn", "the engine's learn file"},
    };
    std::string input = "force\ne2e4\n";
    for (const Case& c : cases) input += std::string("save ") + c.name + "\n";
    // After the refusals an ordinary save and load must still work. The check on /etc/passwd
    // counts on that file being shorter than a record; for the directory and the engine's binary
    // the exact reason is left open.
    input += "save sub\nload /etc/passwd\nload tolvarn\nsave fine.dat\nnew\nload fine.dat\ngetmoves\n";
    Outcome run = Run(input);
    EXPECT_EQ(run.status, 0);
    for (const Case& c : cases)
        EXPECT_NE(run.err.find(std::string("# error write file ") + c.name + " \n# " + c.name + ": " + c.reason +
                               ", which a game is never saved over\n"),
                  std::string::npos)
            << c.name << "\n" << run.err;
    EXPECT_EQ(ReadFile(dir + "/tolvarn.cfg"), config);
    EXPECT_EQ(ReadFile(dir + "/tolvarn.bk"), book);
    EXPECT_NE(run.err.find("# error write file sub \n# sub: "), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("# error open file /etc/passwd \n# /etc/passwd: not a saved game: too short\n"),
              std::string::npos)
        << run.err;
    EXPECT_NE(run.err.find("# error open file tolvarn \n# tolvarn: "), std::string::npos) << run.err;
    EXPECT_EQ(Replies(run), "e2e4 \n");
    EXPECT_EQ(Run("quit\n").err, "");   // the learn file still reads

    // standard output a file, saved to through /dev/stdout: refused, and
    // the rest of the session still reaches that file
    const std::string outPath = dir + "/out.txt";
    // The shell sends standard output to out.txt, so /dev/stdout leads to a regular file that a
    // check for the file type alone would let through. The input ends without "quit", and the exit
    // status must still be 0.
    const std::string command = "cd " + dir + " && printf 'save /dev/stdout\\npos\\n' | ./tolvarn > out.txt 2> err.txt";
    ASSERT_EQ(std::system(command.c_str()), 0);
    EXPECT_NE(ReadFile(outPath).find("side:  white\n"), std::string::npos) << ReadFile(outPath);
    EXPECT_NE(ReadFile(dir + "/err.txt").find("# /dev/stdout: the engine's standard output, which a game is never saved over\n"),
              std::string::npos)
        << ReadFile(dir + "/err.txt");
}

// One way to break a good record. The lambdas of the table capture nothing, so they convert to the
// plain function pointer, and each returns a changed copy.
struct Damage {
    const char* what;
    std::string (*make)(const std::string& good);
};

// every one of these has version 11 and the right length
const Damage Damages[] = {
    {"piece type out of range", [](const std::string& g) { return WithInt(g, BoardAt, 99); }},
    {"colour out of range", [](const std::string& g) { return WithInt(g, ColorAt + 4 * 1, 7); }},
    {"slot far out of range", [](const std::string& g) { return WithInt(g, SlotOfAt, 1000); }},
    {"slot of the other colour", [](const std::string& g) { return WithInt(g, SlotOfAt, 3); }},
    {"negative slot on an occupied square", [](const std::string& g) { return WithInt(g, SlotOfAt + 4 * 63, -7); }},
    {"slot square out of range", [](const std::string& g) { return WithInt(g, SlotSquareAt + 4 * 16, 200); }},
    {"slot square pointing elsewhere", [](const std::string& g) { return WithInt(g, SlotSquareAt + 4 * 16, 40); }},
    {"last slot out of range", [](const std::string& g) { return WithInt(g, LastSlotAt, 40); }},
    {"piece count", [](const std::string& g) { return WithInt(g, PieceCountAt + 4 * 1, 50); }},
    {"material", [](const std::string& g) { return WithInt(g, MaterialAt + 4, 5); }},
    {"castling rights", [](const std::string& g) { return WithInt(g, CastleRightsAt, 99); }},
    {"side", [](const std::string& g) { return WithInt(g, SideAt, 5); }},
    {"other side", [](const std::string& g) { return WithInt(g, XsideAt, ReadInt(g, SideAt)); }},
    {"castle count", [](const std::string& g) { return WithInt(g, CastleCountAt, -3); }},
    {"king square out of range", [](const std::string& g) { return WithInt(g, KingSquareAt + 4, -100); }},
    {"king square without the king", [](const std::string& g) { return WithInt(g, KingSquareAt + 4, 5); }},
    {"en-passant square", [](const std::string& g) { return WithInt(g, EpSquareAt, 63); }},
    {"padding", [](const std::string& g) { return WithInt(g, PaddingAt, 1); }},
    {"key", [](const std::string& g) { return WithFlippedBit(g, HashKeyAt); }},
    {"start key", [](const std::string& g) { return WithFlippedBit(g, StartKeyAt); }},
    {"game top beyond the record", [](const std::string& g) { return WithInt(g, GameTopAt, 450); }},
    {"negative game top", [](const std::string& g) { return WithInt(g, GameTopAt, -1); }},
    {"game top taking in the redo move", [](const std::string& g) { return WithInt(g, GameTopAt, 9); }},
    {"game length beyond 400", [](const std::string& g) { return WithInt(g, GameLengthAt, 401); }},
    {"game length below game top", [](const std::string& g) { return WithInt(g, GameLengthAt, 7); }},
    {"move from an empty square", [](const std::string& g) { return WithInt(g, MovesAt, 0x00001a20); }},
    {"move word of all ones", [](const std::string& g) { return WithInt(g, MovesAt, -1); }},
    {"capture without its bit", [](const std::string& g) { return WithInt(g, MovesAt + 2 * 4, ReadInt(g, MovesAt + 8) & 0x3fffffff); }},
    {"illegal redo move", [](const std::string& g) { return WithInt(g, MovesAt + 8 * 4, 0x00001d24); }},
    {"key after a move", [](const std::string& g) { return WithFlippedBit(g, KeysAt + 3 * 8); }},
    {"captured square out of range", [](const std::string& g) { return WithInt(g, UndoAt + 2 * 16, 5000); }},
    {"captured slot of the capturer", [](const std::string& g) { return WithInt(g, UndoAt + 2 * 16 + 8, 3); }},
    {"captured king", [](const std::string& g) { return WithInt(g, UndoAt + 2 * 16 + 4, 6); }},
    {"old castling rights", [](const std::string& g) { return WithInt(g, UndoAt + 5 * 16 + 12, 77); }},
    {"undo entry above game top", [](const std::string& g) { return WithInt(g, UndoAt + 8 * 16 + 4, 1); }},
    {"key above game top", [](const std::string& g) { return WithInt(g, KeysAt + 8 * 8, 5); }},
};

// Loads every damaged record in one session, with a game of its own under way. A refused load must
// leave board, move list, redo move and default name as they were.
TEST_F(EngineTest, CraftedFilesAreRefusedAndTheEngineKeepsPlaying) {
    ASSERT_EQ(Run(std::string(Game) + "save good.dat\n").status, 0);
    std::string good = ReadFile(dir + "/good.dat");
    ASSERT_EQ(good.size(), RecordSize);
    // Overwrites good.dat on disk with a shorter game, d2d4 with g8f6 waiting to be redone. The
    // damaged files are still made from the longer record, read into memory before.
    std::string input = "force\nd2d4\ng8f6\nundo\nsave good.dat\n";
    int number = 0;
    for (const Damage& d : Damages) {
        std::string name = "bad" + std::to_string(number++) + ".dat";
        std::string bytes = d.make(good);
        // A damage that writes the value already there would yield a valid file, and the test
        // would then blame the engine for accepting it.
        ASSERT_NE(bytes, good) << d.what;
        WriteFile(dir + "/" + name, bytes);
        input += "load " + name + "\n";
    }
    // the default name is still good.dat; its redo move still waits
    input += "getmoves\nredo\nc2c4\ngetmoves\nload\ngetmoves\n";
    Outcome run = Run(input);
    EXPECT_EQ(run.status, 0);
    // First d2d4 alone, untouched by the refusals; then the waiting g8f6 redone and c2c4 added;
    // then d2d4 again, as the bare "load" reads good.dat.
    EXPECT_EQ(Replies(run), "d2d4 \nd2d4 g8f6 c2c4 \nd2d4 \n");
    for (int i = 0; i < number; i++) {
        const std::string name = "bad" + std::to_string(i) + ".dat";
        EXPECT_NE(run.err.find("# error open file " + name + " \n# " + name +
                               ": damaged: the game in it does not replay\n"),
                  std::string::npos)
            << Damages[i].what;
    }
    EXPECT_EQ(CountOf(run.err, "# error open file"), number);
    // nothing but the refusals, each with its reason
    EXPECT_EQ(CountOf(run.err, "\n"), 2 * number) << run.err;
}

// Entry 20 lies beyond the game length of 9, so its move is never reached: the first "redo"
// castles from entry 8, and the second changes nothing. Keys and undo entries above the game top
// are treated more strictly, as the table of damages shows.
TEST_F(EngineTest, StaleMovesAboveTheRedoMovesAreHarmless) {
    ASSERT_EQ(Run(std::string(Game) + "save good.dat\n").status, 0);
    std::string good = ReadFile(dir + "/good.dat");
    WriteFile(dir + "/stale.dat", WithInt(good, MovesAt + 20 * 4, 0x00001d24));
    Outcome run = Run("load stale.dat\ngetmoves\nredo\ngetmoves\nredo\ngetmoves\n");
    EXPECT_EQ(Replies(run), std::string(GameMoves) + "e2e4 d7d5 e4d5 d8d5 g1f3 c8g4 f1e2 b8c6 e1g1 \n" +
                                "e2e4 d7d5 e4d5 d8d5 g1f3 c8g4 f1e2 b8c6 e1g1 \n");
}

}  // namespace

namespace {

// A game of 451 half-moves, both kings castled early: the engine goes on
// moving and lists the whole game; the record keeps its last 251 (the rest
// set aside beside it), and those save and load whole.
TEST_F(EngineTest, GameLongerThanTheRecordGoesOnAndSaves) {
    // Eight half-moves in which both sides castle. White is then to move, with knights on f3 and
    // f6 for the walk that follows.
    std::string input = "sd 2\nforce\ne2e4\ne7e5\ng1f3\ng8f6\nf1c4\nf8c5\ne1g1\ne8g8\n";
    const char* walk[] = {"f3h4", "f6h5", "h4f3", "h5f6"};
    // The four knight moves lead back to the same position, so they can be repeated without end.
    // Indices 8 to 449 add 442 half-moves to the first 8, making 450.
    for (int i = 8; i < 450; i++) input += std::string(walk[(i - 8) % 4]) + "\n";
    input += "getmoves\nsave long.dat\nnew\nload long.dat\ngetmoves\nsd 2\ngo\npos\n";   // "new" lifted the depth limit
    Outcome run = Run(input);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, "# learn file notfound, load book-file \n");
    const std::string replies = Replies(run);
    // the whole game before the save, its last 250 half-moves after the load
    const size_t first = replies.find('\n');
    ASSERT_NE(first, std::string::npos);
    const std::string whole = replies.substr(0, first + 1);
    // Every move is followed by one space, so counting spaces counts moves.
    EXPECT_EQ(CountOf(whole, " "), 450) << whole;
    // A listed move takes 5 characters with its space, so 5 * 200 skips the first 200 and leaves
    // the last 250 of the 450.
    const std::string kept = whole.substr(5 * 200);
    EXPECT_EQ(CountOf(kept, " "), 250) << kept;
    EXPECT_EQ(replies.substr(first + 1, kept.size()), kept);
    // and the engine plays on rather than end the game
    EXPECT_EQ(CountOf(replies, "\nmove "), 1) << replies;
    EXPECT_EQ(CountOf(replies, "the end"), 0);
    const std::string saved = ReadFile(dir + "/long.dat");
    ASSERT_EQ(saved.size(), RecordSize);
    EXPECT_EQ(ReadInt(saved, GameTopAt), 250);
    // Both castlings, half-moves 7 and 8, are among the 200 that the file no longer lists, so this
    // count cannot be recovered from its moves and has to be carried in the record.
    EXPECT_EQ(ReadInt(saved, CastleCountAt), 1);
}

}  // namespace
