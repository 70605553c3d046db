// The search: move ordering stages, quiescence order, repetition, null move,
// late-move reduction, root reports, forced mates and the clock.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <string>
#include <vector>

#include "genmov.h"
#include "hash.h"
#include "learn.h"
#include "play.h"
#include "property.h"
#include "pvtbl.h"
#include "pvtree.h"
#include "score.h"
#include "search.h"
#include "timer.h"
#include "utils.h"

namespace {

Search search;   // the object every case searches with

// the console's search line, for the tests that read what a search reports
void PrintLine(const SearchLine& line) {
    if (line.kind >= RootFinal) return;
    char text[256];
    SearchLineText(text, sizeof text, line.depth, line.score, line.elapsed, line.nodes, line.line);
    std::fputs(text, stdout);
}

class SearchTest : public ::testing::Test {
protected:
    void SetUp() override {
        limits = SearchLimits{};
        limits.report = PrintLine;
        searchSeed = 1;
        PropertySet("book move", "");
        PropertySet("play style", "attack mid");
        search.playStyle = 1;
        search.iterationDepth = 10;   // node tests: no horizon cut from the ply
        search.savedStartKey = 0;     // no line carried over from another test
        ClearOrdering();
        HashClear();
        PvTreeClear(search.tree);
        RootLinesClear(search.rootLines);
        TimerSetTestClock(-1);
        TimerStart();
    }
    void TearDown() override {
        while (ply > 0) UnmakeMove(pos.moves[pos.gameTop + ply - 1]);
        searchSeed = -1;
        TimerSetTestClock(-1);
        TimerStart();
        search.inNullMove = search.inReducedSearch = 0;
        search.nullMoveEnabled = 0;
        ClearOrdering();
        RootLinesClear(search.rootLines);
        SetInitialPosition();
    }
    static void ClearOrdering() {
        std::memset(search.killerMove, 0, sizeof search.killerMove);
        std::memset(search.bestAtPly, 0, sizeof search.bestAtPly);
        HistoryPrepare(search, 1);
    }

    static void SetFen(const char* fen) { ASSERT_EQ(SetFenPosition(fen), 1) << fen; }
    static std::string Text(Move m) { return FormatMove(m, nullptr); }
    // the move named by text in the list of the current ply, or 0
    static Move InList(const char* text) {
        for (int i = plyStart[ply]; i < plyStart[ply + 1]; ++i)
            if (Text(moveStack[i]) == text) return moveStack[i];
        return 0;
    }
    // the legal move named by text, found with the legal generator at this ply
    static Move Legal(const char* text) {
        GenerateLegalMoves();
        Move m = InList(text);
        EXPECT_NE(m, 0u) << text;
        return m;
    }
    static void Play(std::initializer_list<const char*> moves) {
        for (const char* t : moves) ASSERT_EQ(InsertMoveInGame(Legal(t), 0), 1) << t;
    }
    // a trial move of the search line, as the search makes it
    static void Trial(const char* text) { MakeMove(Legal(text)); }
    static std::vector<std::string> Drain(MovePicker* p, std::vector<int>* fromList = nullptr) {
        std::vector<std::string> out;
        Move m = 0;
        while (NextMove(search, p, &m)) {
            out.push_back(Text(m));
            if (fromList) fromList->push_back(p->fromList);
        }
        return out;
    }
    // whether a hash entry of at least that depth exists for the position
    static int HashHasEntry(int depth) {
        int score = 0;
        Move move = 0;
        // with alpha above beta every bound is usable
        return HashProbe(IllegalScore, -IllegalScore, depth, &score, &move);
    }
    static int IsLegalRootMove(Move m) {
        GenerateLegalMoves();
        for (int i = plyStart[0]; i < plyStart[1]; ++i)
            if (moveStack[i] == m) return 1;
        return 0;
    }
    // a timed search with the given budget, its hard limit 95 % of it
    void Budget(int64_t hundredths) {
        limits.timed = 1;
        limits.budget = hundredths;
        limits.hardLimit = HardLimitOf(hundredths);
    }
    // one search of the current position among its legal moves, into result
    int Run(Move* move) {
        const int found = SearchRoot(search, limits, RootMovesLegal(), &result);
        *move = result.move;
        return found;
    }
    SearchLimits limits;
    SearchResult result;
};

using Strings = std::vector<std::string>;

// ---------------------------------------------------------------------------
// move ordering

// white to move at ply 1: pawn e4 can take the queen d5, the king e1 can
// take the pawn e2, the other moves are quiet
constexpr const char* OrderingFen = "k7/8/8/3q4/4P3/8/4p3/4K3 b - -";

TEST_F(SearchTest, StagesRunFirstMoveTreeScoredThenQuiet) {
    SetFen(OrderingFen);
    Move a8b8 = Legal("a8b8");
    // tree: after a8b8 the replies e1d1 and e1f1 (the newer first), plus a
    // move the list does not hold
    Move bogus = MoveWord(King, 60, 44);
    Move l0[] = {a8b8, bogus, 0}, l1[] = {a8b8, 0, 0}, l2[] = {a8b8, 0, 0};
    MakeMove(a8b8);
    ASSERT_EQ(GenerateMoves(), 1);
    l1[1] = InList("e1d1");
    l2[1] = InList("e1f1");
    PvTreeInsert(search.tree, l0);
    PvTreeInsert(search.tree, l1);
    PvTreeInsert(search.tree, l2);
    search.killerMove[1] = InList("e1d2");

    MovePicker p{};
    p.onTree = 1;
    p.firstMove = InList("e4e5");
    std::vector<int> fromList;
    EXPECT_EQ(Drain(&p, &fromList), Strings({"e4e5", "e1f1", "e1d1", "e4d5", "e1d2", "e1e2", "e1f2"}));
    EXPECT_EQ(fromList, std::vector<int>({1, 1, 1, 0, 0, 0, 0}));
    Move m = 0;
    EXPECT_EQ(NextMove(search, &p, &m), 0);   // exhausted stays exhausted
}

TEST_F(SearchTest, TreeIsNotFollowedInNullOrReducedSearches) {
    SetFen(OrderingFen);
    Move a8b8 = Legal("a8b8");
    MakeMove(a8b8);
    ASSERT_EQ(GenerateMoves(), 1);
    Move l[] = {a8b8, InList("e1f1"), 0};
    PvTreeInsert(search.tree, l);
    for (int* flag : {&search.inNullMove, &search.inReducedSearch}) {
        *flag = 1;
        MovePicker p{};
        p.onTree = 1;
        Strings order = Drain(&p);
        *flag = 0;
        EXPECT_EQ(order.front(), "e4d5");
    }
}

TEST_F(SearchTest, QuietMovesFollowHistoryThenDistanceForward) {
    SetFen(OrderingFen);
    Trial("a8b8");
    ASSERT_EQ(GenerateMoves(), 1);
    MovePicker plain{};
    // equal history: the longer step toward the enemy side first
    EXPECT_EQ(Drain(&plain), Strings({"e4d5", "e1e2", "e1d2", "e4e5", "e1f2", "e1d1", "e1f1"}));
    search.historyTable[White][King][61] = 1;   // f1
    MovePicker p{};
    EXPECT_EQ(Drain(&p), Strings({"e4d5", "e1e2", "e1f1", "e1d2", "e4e5", "e1f2", "e1d1"}));
}

TEST_F(SearchTest, HashKillerAndBestMovesJoinTheScoredStage) {
    SetFen(OrderingFen);
    Trial("a8b8");
    ASSERT_EQ(GenerateMoves(), 1);
    {
        // a capture that is also the hash move: its capture value + 20000
        MovePicker p{};
        p.hashMove = InList("e1e2");
        Move m = 0;
        ASSERT_EQ(NextMove(search, &p, &m), 1);
        EXPECT_EQ(Text(m), "e1e2");
        EXPECT_EQ(search.moveScore[p.next - 1], 1000 - King + 20000);
        ASSERT_EQ(NextMove(search, &p, &m), 1);
        EXPECT_EQ(Text(m), "e4d5");
        EXPECT_EQ(search.moveScore[p.next - 1], 10000 - Pawn);
    }
    {
        MovePicker p{};
        p.hashMove = InList("e1f1");
        search.bestAtPly[1] = InList("e1d1");   // 990: behind the king capture (994)
        EXPECT_EQ(Drain(&p), Strings({"e1f1", "e4d5", "e1e2", "e1d1", "e1d2", "e4e5", "e1f2"}));
    }
}

TEST_F(SearchTest, RootHandsOutOnlyFirstMoveAndTreeMoves) {
    SetFen(InitialFen);
    GenerateLegalMoves();
    {
        MovePicker p{};
        p.onTree = 1;
        Move m = 0;
        EXPECT_EQ(NextMove(search, &p, &m), 0);   // no first move, empty tree
    }
    PvTreePushRoot(search.tree, InList("e2e4"));
    PvTreePushRoot(search.tree, MoveWord(Pawn, 52, 28));   // e2e5: not a move of the list
    PvTreePushRoot(search.tree, InList("d2d4"));
    MovePicker p{};
    p.onTree = 1;
    p.firstMove = InList("g1f3");
    EXPECT_EQ(Drain(&p), Strings({"g1f3", "d2d4", "e2e4"}));
    Move m = 0;
    EXPECT_EQ(NextMove(search, &p, &m), 0);
}

TEST_F(SearchTest, SortMovesAndPickBestOrderWithTheirScores) {
    const int32_t scores[] = {5, 90, 90, -3, 40, 0, 90, 7};
    for (int i = 0; i < 8; ++i) {
        moveStack[100 + i] = Move(i + 1);
        search.moveScore[100 + i] = scores[i];
    }
    PickBest(search, 100, 108);
    EXPECT_EQ(moveStack[100], 2u);   // the first of equal maxima
    EXPECT_EQ(search.moveScore[100], 90);
    EXPECT_EQ(moveStack[101], 1u);   // swapped with it
    SortMoves(search, 100, 107);
    for (int i = 100; i < 107; ++i) EXPECT_GE(search.moveScore[i], search.moveScore[i + 1]);
    for (int i = 100; i < 108; ++i) EXPECT_EQ(search.moveScore[i], scores[moveStack[i] - 1]) << i;
}

TEST_F(SearchTest, HistoryPrepareCompressesLargeEntries) {
    search.historyTable[White][Pawn][0] = 1;
    search.historyTable[Black][Knight][5] = 5;
    search.historyTable[White][King][63] = 100;
    HistoryPrepare(search, 0);   // avg 35, (100 / 3) * 2 = 66
    EXPECT_EQ(search.historyTable[White][Pawn][0], 1);
    EXPECT_EQ(search.historyTable[Black][Knight][5], 5);
    EXPECT_EQ(search.historyTable[White][King][63], 2);
    search.historyTable[White][Rook][9] = 40;   // avg (1+5+2+40)/4 = 12, high (40/3)*2 = 26
    HistoryPrepare(search, 0);
    EXPECT_EQ(search.historyTable[White][Rook][9], 2);
    EXPECT_EQ(search.historyTable[Black][Knight][5], 5);
    HistoryPrepare(search, 1);
    EXPECT_EQ(search.historyTable[White][Pawn][0] + search.historyTable[Black][Knight][5], 0);
}

TEST_F(SearchTest, HistoryUpdateCreditsAndSaturates) {
    SetFen(InitialFen);   // white to move
    const Move m = MoveWord(Knight, 62, 45);
    int32_t& h = search.historyTable[White][Knight][45];
    HistoryUpdate(search, m, 10, 20);               // exact
    EXPECT_EQ(h, 2);
    HistoryUpdate(search, m, 20, 20);               // cut-off
    EXPECT_EQ(h, 3);
    HistoryUpdate(search, m, MateBound + 5, IllegalScore);   // exact mate
    EXPECT_EQ(h, 9);
    HistoryUpdate(search, m, MateBound + 5, MateBound);      // mate cut-off
    EXPECT_EQ(h, 14);
    h = HistoryMax - 1;
    HistoryUpdate(search, m, 10, 20);
    EXPECT_EQ(h, HistoryMax);
}

// ---------------------------------------------------------------------------
// quiescence

// the order Quiesce tried the moves of the current list in (without a
// cut-off every move is tried and left where the selection put it)
Strings QuiesceOrder() {
    Strings out;
    for (int i = plyStart[ply]; i < plyStart[ply + 1]; ++i) out.push_back(FormatMove(moveStack[i], nullptr));
    return out;
}

TEST_F(SearchTest, QuiesceTriesRecapturesAndCheapAttackersFirst) {
    // black's rook has just gone to b4: pawn takes it there (5000 - 1 + 5000)
    // before queen takes queen (10000 - 5)
    SetFen("1r2k3/8/8/3q4/8/2P5/8/3QK3 b - -");
    Play({"b8b4"});
    ASSERT_EQ(GenerateCaptures(), 1);
    Quiesce(search, -IllegalScore, IllegalScore);
    EXPECT_EQ(QuiesceOrder(), Strings({"c3b4", "d1d5"}));

    // the same victim: the pawn first
    SetFen("4k3/8/8/3q4/2P5/8/8/3QK3 w - -");
    ASSERT_EQ(GenerateCaptures(), 1);
    Quiesce(search, -IllegalScore, IllegalScore);
    EXPECT_EQ(QuiesceOrder(), Strings({"c4d5", "d1d5"}));

    // promotions: captured value - promoted type + promoted value; with no
    // move before the position, no capture counts as a recapture (not even
    // one on a8, the square of the empty move word)
    SetFen("r3k3/1P6/8/8/8/8/8/4K3 w - -");
    ASSERT_EQ(GenerateCaptures(), 1);
    Quiesce(search, -IllegalScore, IllegalScore);
    EXPECT_EQ(QuiesceOrder(), Strings({"b7a8q", "b7b8q", "b7a8n", "b7b8n"}));
    EXPECT_EQ(search.moveScore[plyStart[0]], 5000 - Queen + 10000);
    EXPECT_EQ(search.moveScore[plyStart[0] + 2], 5000 - Knight + 3000);
}

TEST_F(SearchTest, QuiesceSortsLongHopelessListsAtOnce) {
    // 22 pawn captures: 14 by pawns (1000 - 1), 8 by knights (1000 - 2)
    const char* fen = "4k3/8/8/pppppppp/PPPPPPPP/2NNNN2/8/4K3 w - -";
    SetFen(fen);
    const int standPat = Evaluate(-IllegalScore, IllegalScore);
    // above the stand-pat score by more than a pawn: the list is sorted in one
    // go; with the lowest alpha each move is selected before it is tried
    for (int alpha : {standPat + 2000, -IllegalScore}) {
        SetFen(fen);
        ASSERT_EQ(GenerateCaptures(), 1);
        ASSERT_EQ(plyStart[1] - plyStart[0], 22);
        EXPECT_GE(Quiesce(search, alpha, IllegalScore), alpha);
        for (int i = plyStart[0]; i < plyStart[1]; ++i) {
            const bool byPawn = i - plyStart[0] < 14;
            EXPECT_EQ(search.moveScore[i], byPawn ? 1000 - Pawn : 1000 - Knight) << alpha << " " << i;
            EXPECT_EQ(MovePiece(moveStack[i]), byPawn ? Pawn : Knight) << alpha << " " << i;
        }
    }
}

TEST_F(SearchTest, QuiesceStandsPatAndStopsOnTime) {
    SetFen(InitialFen);
    ASSERT_EQ(GenerateCaptures(), 1);
    EXPECT_EQ(Quiesce(search, 5000, 6000), 5000);   // below alpha, nothing to capture
    TimeUp = 1;
    EXPECT_EQ(Quiesce(search, -5000, 5000), 0);
    TimeUp = 0;
}

// ---------------------------------------------------------------------------
// repetition and fifty moves

TEST_F(SearchTest, RepetitionInsideTheLineCountsAtOnce) {
    SetFen(InitialFen);
    Play({"e2e4", "e7e5"});
    for (const char* t : {"g1f3", "b8c6", "f3g1"}) {
        Trial(t);
        EXPECT_EQ(IsRepetition(), 0) << t;
    }
    Trial("c6b8");   // back at the root position
    EXPECT_EQ(IsRepetition(), 1);
    // the node scores the draw against the engine only
    search.engineSide = pos.side;
    Move pv[PvLineSize] = {};
    EXPECT_EQ(NodeSearch(search, -100, 100, 3, 0, pv, 0, 0, 1, 0), DrawScoreEngine);
    search.engineSide = pos.xside;
    EXPECT_EQ(NodeSearch(search, -100, 100, 3, 0, pv, 0, 0, 1, 0), 0);
}

TEST_F(SearchTest, PositionBeforeTheRootNeedsASecondRepetition) {
    SetFen(InitialFen);
    Play({"e2e4", "e7e5", "g1f3", "b8c6", "f3g1", "c6b8", "g1f3"});
    Trial("b8c6");   // seen once before the root
    EXPECT_EQ(IsRepetition(), 0);
    UnmakeMove(pos.moves[pos.gameTop]);

    SetFen(InitialFen);
    Play({"e2e4", "e7e5", "g1f3", "b8c6", "f3g1", "c6b8", "g1f3", "b8c6", "f3g1", "c6b8", "g1f3"});
    Trial("b8c6");   // seen twice before the root
    EXPECT_EQ(IsRepetition(), 1);
}

// The same placement is no repetition with the other side to move or other
// castling rights; each line repeats nothing before its last move.
TEST_F(SearchTest, RepetitionNeedsTheSameSideAndCastlingRights) {
    struct Case {
        const char* name;
        const char* fen;
        std::vector<const char*> game, line;
        int repeats;   // IsRepetition after the last move of the line
    };
    const Case cases[] = {
        {"triangulation: the root placement with Black to move", "6k1/8/8/8/8/8/8/4K3 b - -",
         {"g8h8"}, {"e1d1", "h8g8", "d1d2", "g8h8", "d2e1"}, 0},
        {"the root with White to move again", "6k1/8/8/8/8/8/8/4K3 b - -",
         {"g8h8"}, {"e1d1", "h8g8", "d1e1", "g8h8"}, 1},
        {"the rook went and came back: the castling right is gone", "4k3/8/8/8/8/8/8/4K2R b K -",
         {"e8d8"}, {"h1g1", "d8e8", "g1h1", "e8d8"}, 0},
        {"the position after the right was lost, repeated", "4k3/8/8/8/8/8/8/4K2R b K -",
         {"e8d8"}, {"h1g1", "d8e8", "g1h1", "e8d8", "h1g1"}, 1},
    };
    for (const Case& c : cases) {
        SetFen(c.fen);
        for (const char* t : c.game) ASSERT_EQ(InsertMoveInGame(Legal(t), 0), 1) << t;
        for (size_t i = 0; i < c.line.size(); ++i) {
            Trial(c.line[i]);
            EXPECT_EQ(IsRepetition(), i + 1 == c.line.size() ? c.repeats : 0) << c.name << ", " << c.line[i];
        }
        while (ply > 0) UnmakeMove(pos.moves[pos.gameTop + ply - 1]);
    }
}

// Makes a quiet piece move (no pawn move, capture or castling) that leads
// to a placement not in seen, as a game move or as a trial move of the
// line; false when there is none.
bool FreshReversibleMove(std::vector<uint64_t>& seen, bool asGameMove) {
    GenerateLegalMoves();
    for (int i = plyStart[ply]; i < plyStart[ply + 1]; ++i) {
        Move m = moveStack[i];
        if (!IsQuiet(m) || MovePiece(m) == Pawn) continue;
        MakeMove(m);
        uint64_t key = pos.hashKey;
        UnmakeMove(m);
        if (std::find(seen.begin(), seen.end(), key) != seen.end()) continue;
        seen.push_back(key);
        if (asGameMove)
            InsertMoveInGame(m, 0);
        else
            MakeMove(m);
        return true;
    }
    return false;
}

TEST_F(SearchTest, FiftyMovesByEachSideAreADraw) {
    // a walk of quiet piece moves that never repeats a placement: the draw
    // comes with the 100th reversible half-move, fifty moves by each side
    SetFen("r1b1k2r/1n4q1/8/8/8/8/1N4Q1/R1B1K2R w - -");
    std::vector<uint64_t> seen = {pos.hashKey};
    for (int i = 0; i < 98; ++i) ASSERT_TRUE(FreshReversibleMove(seen, true)) << i;
    ASSERT_TRUE(FreshReversibleMove(seen, false));   // 99 reversible half-moves
    EXPECT_EQ(IsRepetition(), 0);
    ASSERT_TRUE(FreshReversibleMove(seen, false));   // 100
    EXPECT_EQ(IsRepetition(), 1);
}

// Plays count knight moves as game moves, each to the a- to c-file and to a
// placement not in seen, backing up where the walk runs into a dead end.
bool KnightWalk(std::vector<uint64_t>& seen, int count) {
    if (count == 0) return true;
    GenerateLegalMoves();
    std::vector<Move> moves;
    for (int i = plyStart[ply]; i < plyStart[ply + 1]; ++i) {
        Move m = moveStack[i];
        if (IsQuiet(m) && MovePiece(m) == Knight && SquareFile(MoveTo(m)) <= 2) moves.push_back(m);
    }
    for (Move m : moves) {
        MakeMove(m);
        uint64_t key = pos.hashKey;
        UnmakeMove(m);
        if (std::find(seen.begin(), seen.end(), key) != seen.end()) continue;
        seen.push_back(key);
        InsertMoveInGame(m, 0);
        if (KnightWalk(seen, count - 1)) return true;
        pos.gameTop--;
        ply = 1;
        UnmakeMove(m);
        ply = 0;
        pos.gameLength = pos.gameTop;
        seen.pop_back();
    }
    return false;
}

TEST_F(SearchTest, MateInTwoAfterSixtyReversibleHalfMoves) {
    // the knights walk far from the mate of Kf7 and Rh1; 60 reversible
    // half-moves are no draw yet, so the mate is still found
    SetFen("7k/8/1n3K2/8/8/1N6/8/6R1 w - -");
    std::vector<uint64_t> seen = {pos.hashKey};
    ASSERT_TRUE(KnightWalk(seen, 60));
    ASSERT_EQ(pos.gameTop, 60);
    limits.depth = 8;
    Move m = 0;
    testing::internal::CaptureStdout();
    ASSERT_EQ(Run(&m), 1);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(result.score, MateScore - 3);
    EXPECT_EQ(Text(m), "f6f7");
}

TEST_F(SearchTest, PawnMoveCaptureOrCastleBreaksTheCount) {
    SetFen(InitialFen);
    Play({"g1f3", "g8f6", "f3g1", "f6g8", "e2e4"});
    Trial("g8f6");
    Trial("g1f3");
    Trial("f6g8");
    Trial("f3g1");   // the root position again, but after the pawn move: inside the line
    EXPECT_EQ(IsRepetition(), 1);
    UnmakeMove(pos.moves[pos.gameTop + ply - 1]);
    UnmakeMove(pos.moves[pos.gameTop + ply - 1]);
    UnmakeMove(pos.moves[pos.gameTop + ply - 1]);
    UnmakeMove(pos.moves[pos.gameTop + ply - 1]);
    // the start position of the game repeats after the fourth move, but the
    // pawn move e2e4 ends the walk before it
    Trial("e7e5");
    EXPECT_EQ(IsRepetition(), 0);
}

// ---------------------------------------------------------------------------
// null move and reductions

// white far ahead at ply 1 after black's quiet king move; both sides have a queen
constexpr const char* NullFen = "3qk3/8/8/8/8/8/PPPPPPPP/RNBQKBNR b KQ -";

struct NullCase {
    const char* name;
    int depth, beta, afterNull, allowNull, enabled;
    bool nullTried;
};

TEST_F(SearchTest, NullMoveConditions) {
    const NullCase cases[] = {
        {"shallow", 2, -50000, 0, 1, 1, true},
        {"deep, evaluation holds beta - 500", 4, -50000, 0, 1, 1, true},
        {"deep, evaluation below beta - 500", 4, 50000, 0, 1, 1, false},
        {"reply to a null move", 2, -50000, 1, 1, 1, false},
        {"null move forbidden", 2, -50000, 0, 0, 1, false},
        {"a queen missing", 2, -50000, 0, 1, 0, false},
    };
    for (const NullCase& c : cases) {
        SetFen(NullFen);
        Trial("e8f7");
        HashClear();
        search.nullMoveEnabled = c.enabled;
        plyStart[2] = -1;   // set by the null move, or by the node's generation
        Move pv[PvLineSize] = {};
        int s = NodeSearch(search, c.beta - 1, c.beta, c.depth, 0, pv, c.afterNull, 0, c.allowNull, 0);
        if (c.nullTried) {
            EXPECT_EQ(s, c.beta) << c.name;   // exactly beta
            EXPECT_EQ(plyStart[2], plyStart[1]) << c.name << ": no move generated";
        } else {
            EXPECT_GT(plyStart[2], plyStart[1]) << c.name << ": the moves were searched";
        }
        EXPECT_EQ(search.inNullMove, 0);
        UnmakeMove(pos.moves[pos.gameTop]);
    }
    // in check: never
    SetFen(NullFen);
    Trial("d8d2");
    search.nullMoveEnabled = 1;
    Move pv[PvLineSize] = {};
    plyStart[2] = -1;
    NodeSearch(search, -50001, -50000, 2, 1, pv, 0, 0, 1, 0);
    EXPECT_GT(plyStart[2], plyStart[1]);
}

TEST_F(SearchTest, FourthLegalMoveIsReducedTheThirdIsNot) {
    // white at ply 1: the capture first, then the rook's moves up the h-file
    SetFen("k7/8/8/8/8/2q5/1P6/K6R b - -");
    Trial("a8b7");
    search.nullMoveEnabled = 0;
    Move pv[PvLineSize] = {};
    NodeSearch(search, -MateBound, MateBound, 2, 0, pv, 0, 0, 1, 0);
    // the list now stands in the order the picker handed it out
    std::vector<Move> legal;
    for (int i = plyStart[1]; i < plyStart[2]; ++i) {
        Move m = moveStack[i];
        MakeMove(m);
        if (!IsAttacked(pos.kingSquare[pos.xside], pos.side)) legal.push_back(m);
        UnmakeMove(m);
    }
    ASSERT_GE(legal.size(), 5u);
    EXPECT_EQ(Text(legal[0]), "b2c3");
    EXPECT_EQ(Text(legal[1]), "h1h8");
    EXPECT_EQ(Text(legal[2]), "h1h7");   // gives check: extended
    EXPECT_EQ(Text(legal[3]), "h1h6");
    struct Expect {
        int index, depth, stored;
    };
    // children searched at full depth store their depth; the reduced fourth
    // and fifth (depth 1 - 1 = 0) drop straight into quiescence
    for (Expect e : {Expect{1, 1, 1}, Expect{2, 2, 1}, Expect{3, 1, 0}, Expect{4, 1, 0}}) {
        MakeMove(legal[e.index]);
        EXPECT_EQ(HashHasEntry(e.depth), e.stored) << Text(legal[e.index]);
        UnmakeMove(legal[e.index]);
    }
    MakeMove(legal[3]);
    EXPECT_EQ(InCheck(), 0);
    UnmakeMove(legal[3]);
}

// ---------------------------------------------------------------------------
// mate, stalemate and the node scores

TEST_F(SearchTest, MateAndStalemateNodes) {
    SetFen("7k/5Q2/5K2/8/8/8/8/8 w - -");
    Trial("f6g6");   // black has no move and is not in check
    Move pv[PvLineSize] = {};
    EXPECT_EQ(NodeSearch(search, -MateBound, MateBound, 3, 0, pv, 0, 0, 1, 0), 0);
    UnmakeMove(pos.moves[pos.gameTop]);
    Trial("f7g7");   // mate
    EXPECT_EQ(NodeSearch(search, -MateBound, MateBound, 3, 1, pv, 0, 0, 1, 0), 1 - MateScore);
    EXPECT_EQ(PvSearch(search, -MateBound, MateBound, 3, 1, pv, 0, 0), 1 - MateScore);
}

// Every report of a search, with a copy of its line.
struct Reported {
    int kind, exact, depth, score;
    std::vector<Move> line;
};
std::vector<Reported> reported;

void RecordLine(const SearchLine& line) {
    Reported r{line.kind, line.exact, line.depth, line.score, {}};
    for (int i = 0; line.line[i]; i++) r.line.push_back(line.line[i]);
    reported.push_back(r);
}

// The reporting sorts the root lines for the fronts: the fail high of a
// mate is a bound, and so are the moves below it in the wider search that
// follows; a new result differs from the one before; the search's result
// comes last; a side that cannot move gets its score at once.
TEST_F(SearchTest, ReportingSortsTheRootLines) {
    limits.report = RecordLine;
    limits.depth = 4;
    SetFen("6k1/5ppp/8/8/8/8/5PPP/R5K1 w - -");
    reported.clear();
    Move m = 0;
    ASSERT_EQ(Run(&m), 1);
    ASSERT_GE(reported.size(), 3u);
    const Reported& final = reported.back();
    EXPECT_EQ(final.kind, RootFinal);
    EXPECT_EQ(final.exact, 1);
    EXPECT_EQ(final.score, result.score);
    EXPECT_EQ(final.depth, result.depth);
    ASSERT_FALSE(final.line.empty());
    EXPECT_EQ(final.line[0], m);
    int bounds = 0;
    int boundDepth = -1, bound = -IllegalScore;
    const Reported* lastNew = nullptr;
    for (size_t i = 0; i + 1 < reported.size(); i++) {
        const Reported& r = reported[i];
        if (r.depth != boundDepth) {
            boundDepth = r.depth;
            bound = -IllegalScore;
        }
        if (r.kind == RootBound) {
            bounds++;
            EXPECT_EQ(r.exact, 0);
            if (r.score >= MateBound) bound = std::max(bound, r.score);
            continue;
        }
        ASSERT_TRUE(r.kind == RootNew || r.kind == RootRepeat) << i;
        EXPECT_GE(r.score, bound) << "a move below a fail high given as the root's score, line " << i;
        if (r.kind == RootNew && lastNew) {
            EXPECT_FALSE(lastNew->depth == r.depth && lastNew->score == r.score && lastNew->line == r.line) << i;
        }
        if (r.kind == RootNew) lastNew = &r;
    }
    EXPECT_GT(bounds, 0) << "the mate fails high at the first depth";

    // with a command waiting that takes the board elsewhere, no result is new
    SetFen("6k1/5ppp/8/8/8/8/5PPP/R5K1 w - -");
    limits.stale = [] { return 1; };
    reported.clear();
    ASSERT_EQ(Run(&m), 1);
    int stale = 0;
    for (const Reported& r : reported) {
        EXPECT_NE(r.kind, RootNew);
        stale += r.kind == RootStale;
    }
    EXPECT_GT(stale, 0);
    EXPECT_EQ(reported.back().kind, RootFinal);
    limits.stale = nullptr;

    // mated and stalemated: one report, the score, nothing else
    for (auto [fen, score] : {std::pair{"R5k1/5ppp/8/8/8/8/8/6K1 b - -", -MateScore},
                              std::pair{"7k/5Q2/6K1/8/8/8/8/8 b - -", 0}}) {
        SetFen(fen);
        reported.clear();
        EXPECT_EQ(Run(&m), 0) << fen;
        ASSERT_EQ(reported.size(), 1u) << fen;
        EXPECT_EQ(reported[0].kind, RootNoMove) << fen;
        EXPECT_EQ(reported[0].score, score) << fen;
        EXPECT_TRUE(reported[0].line.empty()) << fen;
    }
}

TEST_F(SearchTest, NoLegalMoveReturnsZeroAndPrintsNothing) {
    for (const char* fen : {"7k/5Q2/6K1/8/8/8/8/8 b - -", "R5k1/5ppp/8/8/8/8/8/6K1 b - -"}) {
        SetFen(fen);
        testing::internal::CaptureStdout();
        Move m = 12345;
        EXPECT_EQ(Run(&m), 0) << fen;
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "") << fen;
        EXPECT_EQ(result.found, 0) << fen;
        EXPECT_EQ(result.move, 0u) << fen;   // no move to play
    }
}

struct MateCase {
    const char* fen;
    const char* move;   // the unique solution, or "" when several moves mate as fast
    int score;
};

TEST_F(SearchTest, FindsForcedMates) {
    const MateCase cases[] = {
        // mate in 1
        {"6k1/5ppp/8/8/8/8/8/R5K1 w - -", "a1a8", MateScore - 1},
        {"r5k1/8/8/8/8/8/5PPP/6K1 b - -", "a8a1", MateScore - 1},
        {"r1bqkb1r/pppp1ppp/2n2n2/4p2Q/2B1P3/8/PPPP1PPP/RNB1K1NR w KQkq -", "h5f7", MateScore - 1},
        // mate in 2: quiet king moves, and the queen sacrifice before a smothered mate
        {"7k/8/5K2/8/8/8/8/6R1 w - -", "f6f7", MateScore - 3},
        {"6r1/8/8/8/8/5k2/8/7K b - -", "f3f2", MateScore - 3},
        {"5r1k/6pp/7N/3Q4/8/8/8/6K1 w - -", "d5g8", MateScore - 3},
        // mate in 3: the two rooks drive the king up the board
        {"8/8/2k5/7R/8/8/8/K5R1 w - -", "", MateScore - 5},
        {"k5r1/8/8/8/7r/2K5/8/8 b - -", "", MateScore - 5},
    };
    for (const MateCase& c : cases) {
        SetFen(c.fen);
        limits.depth = 8;
        Move m = 0;
        testing::internal::CaptureStdout();
        ASSERT_EQ(Run(&m), 1) << c.fen;
        testing::internal::GetCapturedStdout();
        EXPECT_EQ(result.score, c.score) << c.fen;
        if (*c.move) {
            EXPECT_EQ(Text(m), c.move) << c.fen;
        }
        EXPECT_EQ(IsLegalRootMove(m), 1) << c.fen;
        EXPECT_LE(result.depth, 6) << c.fen << ": a mate ends the search at depth 6";
    }
}

TEST_F(SearchTest, EveryPlayStyleFindsTheMates) {
    const char* names[] = {"attack low", "attack mid", "attack high", "norm", "min max"};
    const MateCase cases[] = {
        {"5r1k/6pp/7N/3Q4/8/8/8/6K1 w - -", "d5g8", MateScore - 3},
        {"8/8/2k5/7R/8/8/8/K5R1 w - -", "", MateScore - 5},
        {"k5r1/8/8/8/7r/2K5/8/8 b - -", "", MateScore - 5},
    };
    for (int style = 0; style < 5; ++style) {
        PropertySet("play style", names[style]);
        for (const MateCase& c : cases) {
            SetFen(c.fen);
            search.savedStartKey = 0;
            limits.depth = 8;
            Move m = 0;
            testing::internal::CaptureStdout();
            ASSERT_EQ(Run(&m), 1);
            testing::internal::GetCapturedStdout();
            EXPECT_EQ(search.playStyle, style);
            EXPECT_EQ(result.score, c.score) << names[style] << " " << c.fen;
            if (*c.move) {
                EXPECT_EQ(Text(m), c.move) << names[style];
            }
        }
    }
}

// ---------------------------------------------------------------------------
// root reports and the output line

TEST_F(SearchTest, ReportRecordsTheResultAndItsLineText) {
    SetFen(InitialFen);
    Play({"e2e4", "e7e5", "g1f3", "b8c6"});
    TimerSetTestClock(1000);
    TimerStart();
    TimerSetTestClock(1345);
    while (TimeCheck() == 0 && SearchNodes % 4096 != 0) {
    }
    SearchNodes = 5000;
    Move line[PvLineSize] = {};
    line[0] = MoveWord(Bishop, 61, 25);   // f1b5
    line[1] = MoveWord(Pawn, 8, 16);      // a7a6
    line[2] = MoveWord(Bishop, 25, 32);   // b5a4
    line[3] = MoveWord(Knight, 6, 21);    // g8f6
    RootLineFound(search, 1234, IllegalScore, line[0], 3, line);
    char text[256];
    EXPECT_STREQ(SearchLineText(text, sizeof text, 3, 1234, TimerElapsed(), SearchNodes, line),
                 " 3  127  345       5000 f1b5 a7a6 b5a4 g8f6 \n");
    EXPECT_EQ(search.bestMove, line[0]);
    EXPECT_EQ(search.bestScore, 1234);
    EXPECT_EQ(search.bestDepth, 3);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(search.bestLine[i], pos.moves[i]) << i;
    for (int i = 0; i < 3; ++i) EXPECT_EQ(search.bestLine[4 + i], line[i]) << i;
    EXPECT_EQ(search.bestLine[7], 0u);   // gameTop + depth
    EXPECT_EQ(search.savedStartKey, pos.startKey);

    // at most 14 moves; negative scores divide toward zero
    Move longLine[PvLineSize] = {};
    for (int i = 0; i < 20; ++i) longLine[i] = i % 2 ? MoveWord(Knight, 6, 21) : MoveWord(Knight, 21, 6);
    RootLineFound(search, -15, IllegalScore, longLine[0], 12, longLine);
    std::string out = SearchLineText(text, sizeof text, 12, -15, TimerElapsed(), SearchNodes, longLine);
    EXPECT_EQ(out.substr(0, 24), "12   -6  345       5000 ");
    EXPECT_EQ(out.size(), 24u + 14 * 5 + 1) << out;
    EXPECT_EQ(search.bestLine[4 + 10], 0u);   // at most 10 line moves kept
}

TEST_F(SearchTest, SelectPlayStyleTakesExactNamesOnly) {
    const char* names[] = {"attack low", "attack mid", "attack high", "norm", "min max"};
    for (int i = 0; i < 5; ++i) {
        PropertySet("play style", names[i]);
        EXPECT_EQ(SelectPlayStyle(search), 1) << names[i];
        EXPECT_EQ(search.playStyle, i) << names[i];
    }
    // an unknown text keeps the style, and the search says so
    PropertySet("play style", "norm ");
    EXPECT_EQ(SelectPlayStyle(search), 0);
    EXPECT_EQ(search.playStyle, 4);
    EXPECT_STREQ(PlayStyleText(search.playStyle), "min max");
    SetFen("4k3/8/8/8/8/8/4P3/4K3 w - -");
    limits.depth = 2;
    Move m = 0;
    testing::internal::CaptureStdout();
    ASSERT_EQ(Run(&m), 1);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(result.styleUnknown, 1);
}

// ---------------------------------------------------------------------------
// the driver

TEST_F(SearchTest, NullMovesNeedBothQueens) {
    limits.depth = 3;
    for (auto [fen, enabled] : {std::pair{"3qk3/8/8/8/8/8/8/3QK3 w - -", 1},
                                std::pair{"4k3/8/8/8/8/8/8/3QK3 w - -", 0},
                                std::pair{"3qk3/8/8/8/8/8/8/4K3 w - -", 0}}) {
        SetFen(fen);
        Move m = 0;
        testing::internal::CaptureStdout();
        ASSERT_EQ(Run(&m), 1);
        testing::internal::GetCapturedStdout();
        EXPECT_EQ(search.nullMoveEnabled, enabled) << fen;
    }
}

TEST_F(SearchTest, ExpectedLineOfTheLastSearchIsFollowedOnlyIfPlayed) {
    SetFen(InitialFen);
    Play({"e2e4"});
    Move line[PvLineSize] = {};
    line[0] = MoveWord(Pawn, 12, 28);     // e7e5
    line[1] = MoveWord(Knight, 62, 45);   // g1f3
    line[2] = MoveWord(Knight, 1, 18);    // b8c6
    testing::internal::CaptureStdout();
    RootLineFound(search, 0, IllegalScore, line[0], 6, line);
    testing::internal::GetCapturedStdout();

    // the game went on as expected: the continuation leads the tree at once
    Play({"e7e5"});
    limits.depth = 2;
    Move m = 0;
    testing::internal::CaptureStdout();
    Run(&m);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out.substr(0, out.find('\n')).substr(24, 9), "g1f3 b8c6") << out;
}

TEST_F(SearchTest, SameSeedSameSearch) {
    limits.depth = 5;
    uint64_t nodes[2];
    Move moves[2];
    for (int run = 0; run < 2; ++run) {
        search.savedStartKey = 0;   // the second search must not reuse the first one's line
        HistoryPrepare(search, 1);
        SetFen("r4rk1/1pp1qppp/p1np1n2/2b1p1B1/2B1P1b1/P1NP1N2/1PP1QPPP/R4RK1 w - -");
        testing::internal::CaptureStdout();
        Run(&moves[run]);
        testing::internal::GetCapturedStdout();
        nodes[run] = SearchNodes;
    }
    EXPECT_EQ(nodes[0], nodes[1]);
    EXPECT_EQ(moves[0], moves[1]);
}

// The caller's root moves are the only moves searched, and the result
// carries the move, its line, the depth, the nodes and whether a limit
// stopped it.
TEST_F(SearchTest, RootMovesInResultOut) {
    SetFen("r4rk1/1pp1qppp/p1np1n2/2b1p1B1/2B1P1b1/P1NP1N2/1PP1QPPP/R4RK1 w - -");
    const RootMoves all = RootMovesLegal();
    ASSERT_GT(all.count, 3);
    for (int pick : {0, all.count - 1}) {
        RootMoves one;
        one.move[one.count++] = all.move[pick];
        one.move[one.count++] = all.move[pick];   // twice: still one root move
        limits.depth = 3;
        testing::internal::CaptureStdout();
        ASSERT_EQ(SearchRoot(search, limits, one, &result), 1);
        testing::internal::GetCapturedStdout();
        EXPECT_EQ(result.move, all.move[pick]);
        EXPECT_EQ(result.pv[0], result.move);
        EXPECT_EQ(result.depth, 3);
        EXPECT_EQ(result.exact, 1);
        EXPECT_EQ(result.nodes, SearchNodes);
        EXPECT_EQ(result.stopped, 0);
    }
    // a root move that is not legal here: no move, nothing searched
    RootMoves none;
    none.move[none.count++] = MoveWord(Pawn, 52, 28);   // e2e5
    EXPECT_EQ(SearchRoot(search, limits, none, &result), 0);
    EXPECT_EQ(result.move, 0u);
    // a node limit stops it, and the result says so
    limits.depth = MaxIterationDepth;
    limits.nodes = 5000;
    testing::internal::CaptureStdout();
    ASSERT_EQ(SearchRoot(search, limits, all, &result), 1);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(result.stopped, 1);
    EXPECT_NE(std::find(all.move, all.move + all.count, result.move), all.move + all.count);
}

// The lines a reporter was told: depth, kind and index.
std::vector<SearchLine> toldLines;
void KeepLine(const SearchLine& line) { toldLines.push_back(line); }

// MultiPV: the result carries the best root lines, distinct and legal,
// line 1 the result's move, score, depth and line; each completed depth
// tells its lines 1 to N together, the end tells them again as final.
// Fewer root moves give fewer lines, and the count is bounded.
TEST_F(SearchTest, ResultCarriesTheBestRootLines) {
    const char* const fen = "r4rk1/1pp1qppp/p1np1n2/2b1p1B1/2B1P1b1/P1NP1N2/1PP1QPPP/R4RK1 w - -";
    const struct {
        int multiPv;
        int rootMoves;   // 0: every legal move
        int lines;
    } cases[] = {{1, 0, 1}, {3, 0, 3}, {3, 2, 2}, {MaxMultiPv + 5, 0, MaxMultiPv}};
    for (const auto& c : cases) {
        SCOPED_TRACE("multiPv " + std::to_string(c.multiPv) + " root moves " + std::to_string(c.rootMoves));
        SetFen(fen);
        RootMoves roots = RootMovesLegal();
        if (c.rootMoves) roots.count = c.rootMoves;
        limits.depth = 4;
        limits.multiPv = c.multiPv;
        limits.report = KeepLine;
        toldLines.clear();
        ASSERT_EQ(SearchRoot(search, limits, roots, &result), 1);
        ASSERT_EQ(result.lineCount, c.lines);
        EXPECT_EQ(result.lines[0].move, result.move);
        EXPECT_EQ(result.lines[0].score, result.score);
        EXPECT_EQ(result.lines[0].depth, result.depth);
        EXPECT_EQ(std::memcmp(result.lines[0].pv, result.pv, sizeof result.pv), 0);
        for (int k = 0; k < result.lineCount; ++k) {
            const ResultLine& line = result.lines[k];
            EXPECT_EQ(line.depth, 4);
            EXPECT_EQ(line.pv[0], line.move);
            EXPECT_NE(std::find(roots.move, roots.move + roots.count, line.move), roots.move + roots.count);
            for (int j = 0; j < k; ++j) EXPECT_NE(result.lines[j].move, line.move);
            if (k > 1) {
                EXPECT_LE(line.score, result.lines[k - 1].score);
            }
        }
        if (c.multiPv == 1) continue;
        // every depth's lines together, numbered, then the final ones
        ASSERT_EQ(toldLines.size() % size_t(c.lines), 0u);
        for (size_t i = 0; i < toldLines.size(); ++i) {
            EXPECT_EQ(toldLines[i].multipv, int(i % size_t(c.lines)) + 1);
            EXPECT_EQ(toldLines[i].depth, toldLines[i - i % size_t(c.lines)].depth);
        }
        for (int k = 0; k < c.lines; ++k) {
            const SearchLine& told = toldLines[toldLines.size() - size_t(c.lines) + size_t(k)];
            EXPECT_EQ(told.kind, RootFinal);
            EXPECT_EQ(told.line[0], result.lines[k].move);
            EXPECT_EQ(told.score, result.lines[k].score);
        }
    }
}

// Two searches own their state: a search on one object leaves the other's
// history and expected line as they were.
TEST_F(SearchTest, EachSearchObjectKeepsItsOwnState) {
    static Search other;
    SetFen(InitialFen);
    Play({"e2e4"});
    limits.depth = 4;
    Move m = 0;
    testing::internal::CaptureStdout();
    ASSERT_EQ(Run(&m), 1);
    ASSERT_NE(result.pv[1], 0u);
    const Move reply = result.pv[1];
    static int32_t history[2][8][64];
    std::memcpy(history, search.historyTable, sizeof history);

    SetFen("r4rk1/1pp1qppp/p1np1n2/2b1p1B1/2B1P1b1/P1NP1N2/1PP1QPPP/R4RK1 w - -");
    SearchResult elsewhere;
    ASSERT_EQ(SearchRoot(other, limits, RootMovesLegal(), &elsewhere), 1);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(SearchExpectedReply(other), elsewhere.move);
    EXPECT_EQ(SearchExpectedReply(search), 0u);   // not this search's game
    EXPECT_EQ(std::memcmp(history, search.historyTable, sizeof history), 0);

    // the first search's line is still there for its game
    SetFen(InitialFen);
    Play({"e2e4"});
    EXPECT_EQ(SearchExpectedReply(search), m);
    char text[8];
    Play({FormatMove(m, text)});
    EXPECT_EQ(SearchExpectedReply(search), reply);
    SearchForgetLine(search);
    EXPECT_EQ(SearchExpectedReply(search), 0u);
}

// ---------------------------------------------------------------------------
// the clock

constexpr const char* MiddleGame = "r4rk1/1pp1qppp/p1np1n2/2b1p1B1/2B1P1b1/P1NP1N2/1PP1QPPP/R4RK1 w - -";

TEST_F(SearchTest, SearchStopsAtTheHardLimit) {
    SetFen(MiddleGame);
    Budget(100);   // hard limit 95 hundredths
    searchSeed = -1;
    Move m = 0;
    const auto start = std::chrono::steady_clock::now();
    testing::internal::CaptureStdout();
    ASSERT_EQ(Run(&m), 1);
    testing::internal::GetCapturedStdout();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_EQ(IsLegalRootMove(m), 1);
    // 0.95 s plus at most 4096 nodes and the unwinding; a wide margin
    EXPECT_LT(seconds, 3.0);
    EXPECT_LT(TimerElapsed(), 300u);
}

TEST_F(SearchTest, InterruptedSubtreeReachesNoTableOrLine) {
    // the first clock reading stops the search
    // a node in the middle of the tree
    SetFen(MiddleGame);
    Trial("c3d5");
    Move pv[PvLineSize];
    for (Move& e : pv) e = 0xdeadu;
    TimerStart(0);
    SearchNodes = 4096 - 40;   // the clock is read 40 nodes from here
    search.nullMoveEnabled = 1;
    EXPECT_EQ(NodeSearch(search, -MateBound, MateBound, 5, 0, pv, 0, 0, 1, 0), 0);
    EXPECT_EQ(TimeUp, 1);
    EXPECT_EQ(pv[1], 0xdeadu);
    EXPECT_EQ(search.killerMove[1], 0u);
    EXPECT_EQ(search.bestAtPly[1], 0u);
    EXPECT_EQ(HashHasEntry(0), 0);
    UnmakeMove(pos.moves[pos.gameTop]);

    // the root: no report before the first root move is finished
    SetFen(MiddleGame);
    GenerateLegalMoves();
    for (int i = plyStart[0]; i < plyStart[1]; ++i) PvTreePushRoot(search.tree, moveStack[i]);
    for (Move& e : search.rootPv) e = 0xdeadu;
    search.bestMove = 0xbeefu;
    search.iterationDepth = 5;
    TimerStart(0);
    SearchNodes = 4096 - 40;
    EXPECT_EQ(PvSearch(search, -MateBound, MateBound, 5, 0, search.rootPv, 1, 0), 0);
    EXPECT_EQ(search.rootPv[0], 0xdeadu);
    EXPECT_EQ(RootLinesCount(search.rootLines), 0);
    EXPECT_EQ(search.bestMove, 0xbeefu);
    EXPECT_EQ(HashHasEntry(0), 0);
}

TEST_F(SearchTest, NoTimeAtAllStillGivesALegalMove) {
    SetFen(MiddleGame);
    Budget(0);
    Move m = 0;
    testing::internal::CaptureStdout();
    ASSERT_EQ(Run(&m), 1);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(IsLegalRootMove(m), 1);
}

TEST_F(SearchTest, TimeOutBeforeAnyReportPlaysTheFirstRootMove) {
    // the first root move alone needs far more than 4096 quiescence nodes,
    // so the zero budget stops the search before the root reports anything
    SetFen("4k3/8/8/pppppppp/PPPPPPPP/2NNNN2/8/4K3 w - -");
    Budget(0);
    Move m = 0;
    testing::internal::CaptureStdout();
    ASSERT_EQ(Run(&m), 1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(IsLegalRootMove(m), 1);
    EXPECT_EQ(result.move, m);
    EXPECT_EQ(result.depth, 0);
    EXPECT_EQ(LearnLookup(), nullptr);   // nothing was learned
}

TEST_F(SearchTest, TimeOutFallbackSkipsATreeMoveOfAnotherPosition) {
    // the line kept from a search with white to move leads the tree when the
    // same placement comes back with black to move; it must not be played
    SetFen("k7/8/qqqqqqqq/8/8/QQQQQQQQ/8/K7 w - -");
    limits.depth = 2;
    Move m = 0;
    testing::internal::CaptureStdout();
    ASSERT_EQ(Run(&m), 1);
    testing::internal::GetCapturedStdout();
    SetFen("k7/8/qqqqqqqq/8/8/QQQQQQQQ/8/K7 b - -");
    limits.depth = MaxIterationDepth;
    Budget(0);
    testing::internal::CaptureStdout();
    ASSERT_EQ(Run(&m), 1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(IsLegalRootMove(m), 1) << FormatMove(m, nullptr);
    EXPECT_EQ(pos.color[MoveFrom(m)], Black);
}

}  // namespace

namespace {

// what the ponder tests' poll does at each clock reading
int pollCalls = 0;
int hitAtCall = 0;        // the reading at which the opponent plays the expected move; 0 never
int stopAtCall = 0;       // the reading at which the search is stopped
int abandonAtCall = 0;    // the reading at which the search is given up
int64_t hitTick = 0;      // the frozen clock at the hit

int PonderPoll() {
    ++pollCalls;
    if (pollCalls == hitAtCall) {
        SearchPonderHit(search, 100, HardLimitOf(100));
        TimerSetTestClock(hitTick);
    }
    if (pollCalls == abandonAtCall) SearchAbandon(search);
    return pollCalls == stopAtCall || pollCalls == abandonAtCall;
}

}  // namespace

// A ponder search has no clock and learns nothing until its hit; after the
// hit its budget counts from its start, so a budget already spent ends it at
// the next clock reading, and its result is learned as any search's.
TEST_F(SearchTest, PonderHitsAndAbandonedSearches) {
    struct Case {
        int ponder, hitAt, stopAt, abandonAt;
        int64_t hitTick;
        bool learned;
    } cases[] = {
        {1, 0, 3, 0, 0, false},      // a ponder search stopped before its hit: not learned
        {1, 2, 0, 0, 5000, true},    // hit after the budget was spent: ends at the next reading
        {0, 0, 3, 0, 0, true},       // the engine's own search, stopped: learned
        {0, 0, 0, 3, 0, false},      // given up by the front: not learned
    };
    for (const Case& c : cases) {
        SetFen(MiddleGame);
        LearnClear();
        search.savedStartKey = 0;
        pollCalls = 0;
        hitAtCall = c.hitAt;
        stopAtCall = c.stopAt;
        abandonAtCall = c.abandonAt;
        hitTick = c.hitTick;
        TimerSetTestClock(0);
        TimerSetPoll(PonderPoll);
        limits.ponder = c.ponder;
        limits.book = 1;
        Move m = 0;
        testing::internal::CaptureStdout();
        ASSERT_EQ(Run(&m), 1);
        testing::internal::GetCapturedStdout();
        TimerSetPoll(nullptr);
        EXPECT_EQ(IsLegalRootMove(m), 1);
        // after the hit, the next reading stops on the clock before any poll
        EXPECT_EQ(pollCalls, c.hitAt ? c.hitAt : c.stopAt + c.abandonAt);
        EXPECT_EQ(TimerElapsed(), uint64_t(c.hitTick));
        EXPECT_EQ(LearnLookup() != nullptr, c.learned) << c.hitAt;
    }
    SearchPonderHit(search, 100, 95);   // no search: nothing happens
    SearchAbandon(search);
    abandonAtCall = 0;
    LearnClear();
}
