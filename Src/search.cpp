// The search: the iterative-deepening driver, the two node procedures of the
// principal search, the quiescence search at the horizon, the staged move
// picker with its killer and history tables, and the reporting of root lines.
#include "search.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "hash.h"
#include "learn.h"
#include "pvtbl.h"
#include "pvtree.h"
#include "random.h"
#include "score.h"
#include "threads.h"
#include "timer.h"
#include "utils.h"

int64_t searchSeed = -1;    // fixed seed, or -1 for the time

namespace {

// No clock, no book move, nothing learned: analysis, and pondering until its hit.
bool Unclocked(const Search& search) { return search.limits.infinite || search.limits.ponder; }

// ordering bonuses of the scored stage
constexpr int32_t EnPassantScore = 2000;
constexpr int32_t RecaptureBonus = 5000;
constexpr int32_t HashMoveBonus = 20000;
constexpr int32_t KillerBonus = 1990;
constexpr int32_t BestAtPlyBonus = 990;
constexpr int32_t HistoryWeight = 16384;
constexpr int SortThresholdPicker = 30;    // scored group sorted in one go above this
constexpr int SortThresholdQuiesce = 20;   // quiescence list sorted in one go above this

constexpr int NullMoveReduction = 3;
constexpr int NullMoveMargin = 500;
constexpr int DrawHalfMoves = 100;          // reversible half-moves of the fifty-move rule
constexpr int RootNoise = 20;               // root moves get a random number mod 20
constexpr int BookSkipOneIn = 6;            // one search in six ignores the book
constexpr double SoftLimitFactor = 1.2;
constexpr int LearnProbeMinPly = 4;
constexpr int BestLineKeep = 10;            // line moves kept in search.bestLine
constexpr int FirstIteration = 2;
constexpr int LastAlwaysIteration = 5;      // iterations up to this one always run

constexpr const char* PlayStyleName[5] = {"attack low", "attack mid", "attack high", "norm",
                                          "min max"};

void SwapMoves(Search& search, int a, int b) {
    Board& board = search.board;
    auto& [pos, boardSets, ply, moveStack, plyStart] = board;
    std::swap(moveStack[a], moveStack[b]);
    std::swap(search.moveScore[a], search.moveScore[b]);
}

// capture and promotion part of a move's ordering score, shared with Quiesce
int32_t CaptureScore(Board& board, Move m, Move last) {
    auto& [pos, boardSets, ply, moveStack, plyStart] = board;
    int32_t s = 0;
    if (IsCapture(m)) {
        if (IsEnPassant(m)) {
            s = EnPassantScore;
        } else {
            s = pieceValue[pos.board[MoveTo(m)]] - MovePiece(m);
            // no last move (the start or a null move) is no move to a8
            if (last != 0 && MoveTo(m) == MoveTo(last)) s += RecaptureBonus;
        }
    }
    if (IsPromotion(m)) s += pieceValue[MovePiece(m)];
    return s;
}

int32_t HistoryScore(Search& search, Move m, int colour) {
    int from = MoveFrom(m), to = MoveTo(m);
    int32_t h = search.historyTable[colour][MovePiece(m)][to] * HistoryWeight;
    if (colour == White) return h + (64 + from - to) * 64 + from;
    return h + (64 + to - from) * 64 + (63 - from);
}

// index of move m in moveStack[first..end-1], or -1
int FindMove(Board& board, Move m, int first, int end) {
    auto& [pos, boardSets, ply, moveStack, plyStart] = board;
    for (int i = first; i < end; ++i)
        if (moveStack[i] == m) return i;
    return -1;
}

// whether the side that just moved left its own king attacked
int MoverKingAttacked(Board& board) { return IsAttacked(board, board.pos.kingSquare[board.pos.xside], board.pos.side); }

// the seventh-rank pawn push of a move just made (side has switched)
int PawnToSeventh(Board& board, Move m) {
    auto& [pos, boardSets, ply, moveStack, plyStart] = board;
    if (MovePiece(m) != Pawn || IsPromotion(m)) return 0;
    return SquareRow(MoveTo(m)) == (pos.xside == White ? 1 : 6);
}

// the same for a move of the side to move, before it is made
int PawnToSeventhAhead(Board& board, Move m) {
    auto& [pos, boardSets, ply, moveStack, plyStart] = board;
    if (MovePiece(m) != Pawn || IsPromotion(m)) return 0;
    return SquareRow(MoveTo(m)) == (pos.side == White ? 1 : 6);
}

// a pawn, rook or queen on the board: the evaluation's draw rule cannot apply
bool HeavyMaterialLeft(Board& board) {
    auto& [pos, boardSets, ply, moveStack, plyStart] = board;
    const int32_t* w = pos.pieceCount[White];
    const int32_t* b = pos.pieceCount[Black];
    return w[Pawn] + w[Rook] + w[Queen] + b[Pawn] + b[Rook] + b[Queen] > 0;
}

// Whether the quiescence child of capture m would stand pat at once: after
// the capture its material balance lies more than the lazy margin above its
// beta (our -alpha), and pawns, rooks or queens are left, so that its
// evaluation ends on the balance before any piece is looked at. *childScore
// is then that balance, which the child returns after polling the clock.
inline bool ChildStandsPat(Board& board, Move m, int alpha, int* childScore) {
    auto& [pos, boardSets, ply, moveStack, plyStart] = board;
    const int side = pos.side, xside = pos.xside;
    const int victim = IsEnPassant(m) ? Pawn : pos.board[MoveTo(m)];   // NoPiece for a push
    const int promoted = IsPromotion(m) ? MovePiece(m) : NoPiece;
    const int balance = pos.material[xside] - pieceValue[victim] - pos.material[side] -
                        (promoted ? pieceValue[promoted] - pieceValue[Pawn] : 0);
    if (balance - LazyMargin <= -alpha) return false;
    // the draw rule of the evaluation: no pawn, rook or queen on the board
    const auto heavy = [](int t) { return t == Pawn || t == Rook || t == Queen; };
    const int32_t* w = pos.pieceCount[White];
    const int32_t* b = pos.pieceCount[Black];
    const int left = w[Pawn] + w[Rook] + w[Queen] + b[Pawn] + b[Rook] + b[Queen] - heavy(victim) -
                     (promoted ? 1 - heavy(promoted) : 0);
    if (left <= 0) return false;
    *childScore = balance;
    return true;
}

}  // namespace

// ---------------------------------------------------------------------------
// move ordering

void SortMoves(Search& search, int first, int last) {
    while (first < last) {
        int32_t pivot = search.moveScore[(first + last) / 2];
        int i = first, j = last;
        while (i <= j) {
            while (search.moveScore[i] > pivot) ++i;
            while (search.moveScore[j] < pivot) --j;
            if (i <= j) {
                SwapMoves(search, i, j);
                ++i;
                --j;
            }
        }
        // recurse into the smaller part, loop on the larger
        if (j - first < last - i) {
            SortMoves(search, first, j);
            first = i;
        } else {
            SortMoves(search, i, last);
            last = j;
        }
    }
}

void PickBest(Search& search, int first, int end) {
    int best = first;
    for (int i = first + 1; i < end; ++i)
        if (search.moveScore[i] > search.moveScore[best]) best = i;
    if (best != first) SwapMoves(search, first, best);
}

void HistoryUpdate(Search& search, Move move, int score, int beta) {
    Board& board = search.board;
    auto& [pos, boardSets, ply, moveStack, plyStart] = board;
    int inc = score < beta ? 2 : 1;
    if (score > MateBound) inc += 4;
    int32_t& h = search.historyTable[pos.side][MovePiece(move)][MoveTo(move)];
    h = std::min(h + inc, HistoryMax);
}

void HistoryPrepare(Search& search, int clear) {
    if (clear) {
        std::memset(search.historyTable, 0, sizeof search.historyTable);
        return;
    }
    uint64_t count = 0, sum = 0;
    int32_t maximum = 0;
    for (int c = 0; c < 2; ++c)
        for (int t = Pawn; t <= King; ++t)
            for (int sq = 0; sq < 64; ++sq) {
                int32_t w = search.historyTable[c][t][sq];
                if (w > 0) {
                    ++count;
                    sum += uint64_t(w);
                    maximum = std::max(maximum, w);
                }
            }
    uint64_t avg = sum / (count ? count : 1);
    if (avg == 0) avg = 1;
    int32_t high = (maximum / 3) * 2;
    for (int c = 0; c < 2; ++c)
        for (int t = Pawn; t <= King; ++t)
            for (int sq = 0; sq < 64; ++sq) {
                int32_t& w = search.historyTable[c][t][sq];
                if (w > 0 && uint64_t(w) > avg) w = w > high ? 2 : 1;
            }
}

int NextMove(Search& search, MovePicker* p, Move* move) {
    Board& board = search.board;
    auto& [pos, boardSets, ply, moveStack, plyStart] = board;
    for (;;) {
        switch (p->stage) {
        case 0: {
            p->next = plyStart[ply];
            p->end = plyStart[ply + 1];
            p->stage = 1;
            if (p->firstMove != 0) {
                int i = FindMove(board, p->firstMove, p->next, p->end);
                if (i >= 0) {
                    SwapMoves(search, p->next, i);
                    *move = moveStack[p->next++];
                    p->fromList = 1;
                    return 1;
                }
            }
            break;
        }
        case 1:
            if (p->onTree && !search.inReducedSearch && !search.inNullMove)
                p->treeChild = PvTreeFind(search.tree, &pos.moves[pos.gameTop], ply);
            p->stage = 2;
            break;
        case 2:
            while (p->treeChild) {
                Move m = p->treeChild->move;
                p->treeChild = p->treeChild->next;
                int i = FindMove(board, m, p->next, p->end);
                if (i >= 0) {
                    SwapMoves(search, p->next, i);
                    *move = moveStack[p->next++];
                    p->fromList = 1;
                    return 1;
                }
            }
            p->fromList = 0;
            if (ply == 0) {
                // the root searches only the first move and the tree's moves
                p->stage = 7;
                return 0;
            }
            p->stage = 3;
            break;
        case 3: {
            p->killer = search.killerMove[ply];
            p->best = search.bestAtPly[ply];
            Move last = LastMove(board);
            int g = p->next;
            for (int i = p->next; i < p->end; ++i) {
                Move m = moveStack[i];
                int32_t s = CaptureScore(board, m, last);
                if (m == p->hashMove) s += HashMoveBonus;
                if (m == p->killer) s += KillerBonus;
                if (m == p->best) s += BestAtPlyBonus;
                if (s > 0) {
                    SwapMoves(search, g, i);
                    search.moveScore[g] = s;
                    ++g;
                }
            }
            p->end = g;
            p->stage = 4;
            p->sorted = 0;
            if (g - p->next > SortThresholdPicker) {
                SortMoves(search, p->next, g - 1);
                p->sorted = 1;
            }
            break;
        }
        case 4:
            if (p->next < p->end) {
                if (!p->sorted) PickBest(search, p->next, p->end);
                *move = moveStack[p->next++];
                return 1;
            }
            p->stage = 5;
            break;
        case 5:
            // p->next is where the scored group ended
            p->end = plyStart[ply + 1];
            for (int i = p->next; i < p->end; ++i) search.moveScore[i] = HistoryScore(search, moveStack[i], pos.side);
            p->stage = 6;
            break;
        case 6:
            if (p->next < p->end) {
                PickBest(search, p->next, p->end);
                *move = moveStack[p->next++];
                return 1;
            }
            p->stage = 7;
            return 0;
        default:
            return 0;
        }
    }
}

// ---------------------------------------------------------------------------
// quiescence

int Quiesce(Search& search, int alpha, int beta) {
    Board& board = search.board;
    auto& [pos, boardSets, ply, moveStack, plyStart] = board;
    if (TimeCheck(search.clock)) return 0;
    // stand pat
    int e = Evaluate(board, search.eval, alpha, beta);
    if (e > alpha) alpha = e;
    if (e >= beta) return alpha;
    if (ply > MaxSearchPly) return alpha;
    if (ply > 0 && !GenerateCaptures(board)) return IllegalScore - ply;
    int first = plyStart[ply];
    if (first >= plyStart[ply + 1]) return alpha;
    Move last = LastMove(board);

    // score the captures and find the largest victim
    int32_t victim = -IllegalScore;
    for (int i = first; i < plyStart[ply + 1]; ++i) {
        Move m = moveStack[i];
        if (IsCapture(m) && !IsEnPassant(m)) victim = std::max(victim, pieceValue[pos.board[MoveTo(m)]]);
        search.moveScore[i] = CaptureScore(board, m, last);
    }

    // a long list where even the biggest capture cannot reach alpha is
    // sorted at once; otherwise one selection step per move tried
    int sorted = 0;
    int count = plyStart[ply + 1] - first;
    if (count > SortThresholdQuiesce &&
        int64_t(victim) + pos.material[pos.side] - pos.material[pos.xside] < alpha) {
        SortMoves(search, first, plyStart[ply + 1] - 1);
        sorted = 1;
    }
    for (int i = first; i < plyStart[ply + 1]; ++i) {
        if (!sorted) PickBest(search, i, plyStart[ply + 1]);
        Move m = moveStack[i];
        int v = 0;
        if (int stand = 0; ChildStandsPat(board, m, alpha, &stand)) {
            // what the child would do, without making the move
            v = TimeCheck(search.clock) ? 0 : -stand;
        } else {
            MakeMove(board, m);
            v = -Quiesce(search, -beta, -alpha);
            UnmakeMove(board, m);
        }
        if (v > alpha) alpha = v;
        if (alpha >= beta) return alpha;
    }
    return alpha;
}

// ---------------------------------------------------------------------------
// principal search

int IsRepetition(Board& board) {
    auto& [pos, boardSets, ply, moveStack, plyStart] = board;
    const int last = pos.gameTop + ply - 1;   // the move that made the current position
    if (last <= 3) return 0;
    int matches = 0;
    // back over reversible moves; keys[i - 1] is the position before moves[i],
    // a candidate only with the same side to move (an even count of moves
    // from there) and the same castling rights
    for (int i = last, counted = 1; i >= 0; --i, ++counted) {
        const Move m = pos.moves[i];
        if (m == 0 || !IsQuiet(m) || MovePiece(m) == Pawn) return 0;
        if (counted == DrawHalfMoves) return 1;
        if ((counted & 1) || i == 0) continue;
        if (pos.keys[i - 1] == pos.hashKey && pos.undo[i].oldCastleRights == pos.castleRights) {
            // inside the line (or the root) the first repetition counts;
            // before the root only the second
            if (matches || i - 1 >= pos.gameTop - 1) return 1;
            matches = 1;
        }
    }
    return 0;
}

namespace {

// The score of a move made at a PV node, from its child: near the horizon
// (or when plain) one NodeSearch; otherwise the play style's cheap
// NodeSearches first, and a PvSearch re-search when they land in the window.
inline int PvChild(Search& search, int alpha, int beta, int newDepth, int givesCheck, Move* childPv, int fromList,
                   bool plain) {
    const int childPly = search.board.ply;
    auto child = [&](int d, Move first) {
        childPv[childPly] = 0;
        return -NodeSearch(search, -beta, -alpha, d, givesCheck, childPv, 0, fromList, 1, first);
    };
    if (newDepth <= 2 || plain) return child(newDepth, 0);
    int s = 0;
    int research = 0;
    switch (search.playStyle) {
    case 0:
        s = child(newDepth - 1, 0);
        if (s > alpha) s = child(newDepth, childPv[childPly]);
        research = s > alpha && s < beta;
        break;
    case 2:
        s = child(newDepth - 1, 0);
        if (s <= alpha) s = child(newDepth, 0);
        research = s > alpha && s < beta;
        break;
    case 3:
        s = child(newDepth, 0);
        research = s > alpha;
        break;
    case 4: {
        int s1 = child(newDepth - 2, 0);
        int s2 = child(newDepth - 1, childPv[childPly]);
        s = s2;
        research = std::min(s1, s2) < beta && std::max(s1, s2) > alpha;
        break;
    }
    default:   // 1, attack mid
        s = child(newDepth - 1, 0);
        research = s > alpha && s < beta;
        break;
    }
    if (research && !search.clock.timeUp) {
        Move reply = childPv[childPly];
        childPv[childPly] = 0;
        s = -PvSearch(search, -beta, -alpha, newDepth, givesCheck, childPv, fromList, reply);
    }
    return s;
}

// Both node procedures in one body: isPv selects PvSearch's rules (no hash
// cut-off, no null move, play-style children, depth 1 stored) over
// NodeSearch's (hash cut-offs, null move, late-move reductions).
int SearchNode(Search& search, int isPv, int alpha, int beta, int depth, int inCheck, Move* pv, int afterNull,
               int onTree, int allowNull, Move firstMove) {
    Board& board = search.board;
    auto& [pos, boardSets, ply, moveStack, plyStart] = board;
    const int nodePly = ply;

    // check: legal replies only, mate and single reply known at once
    int singleReply = 0;
    if (nodePly > 0 && inCheck) {
        if (!GenerateLegalMoves(board)) return IllegalScore - nodePly;
        int n = plyStart[nodePly + 1] - plyStart[nodePly];
        if (n == 0) return nodePly - MateScore;
        if (n == 1) singleReply = 1;
    }
    if (inCheck)
        depth = std::max(depth, 1);
    else if (nodePly > 3 * search.iterationDepth)
        depth = 0;

    MovePicker picker{};
    picker.onTree = onTree;
    picker.firstMove = firstMove;

    if (depth < 1) return Quiesce(search, alpha, beta);
    if (TimeCheck(search.clock)) return 0;
    if (nodePly > MaxSearchPly) return Evaluate(board, search.eval, alpha, beta);
    if (nodePly > 0) {
        if (IsRepetition(board)) return pos.side == search.engineSide ? DrawScoreEngine : 0;
        int learned = 0;
        if (nodePly > LearnProbeMinPly && !search.inNullMove && LearnProbe(board, depth, alpha, beta, &learned))
            return learned;
    }
    int hashScore = 0;
    int hashHit = HashProbe(pos.hashKey, pos.side, alpha, beta, depth, &hashScore, &picker.hashMove);
    if (!isPv && hashHit && !onTree) return hashScore;
    Move last = LastMove(board);

    Move childPv[PvLineSize];
    childPv[nodePly + 1] = 0;

    // null move: if passing still holds beta, so will a real move
    int threat = 0;
    if (!isPv && allowNull && !afterNull && search.nullMoveEnabled && !inCheck && nodePly > 0) {
        int tryNull = 1;
        if (depth > 3) {
            int e = Evaluate(board, search.eval, beta - NullMoveMargin - 1, beta - NullMoveMargin);
            if (e < beta - NullMoveMargin) tryNull = 0;
        }
        if (tryNull) {
            plyStart[nodePly + 1] = plyStart[nodePly];
            int savedNull = search.inNullMove;
            search.inNullMove = 1;
            MakeMove(board, 0);
            int s = -NodeSearch(search, -beta, -beta + 1, depth - NullMoveReduction, 0, childPv, 1, 0, 0, 0);
            UnmakeMove(board, 0);
            search.inNullMove = savedNull;
            if (search.clock.timeUp) return 0;
            if (s >= beta) return beta;
            if (s < -MateBound && beta >= -MateBound + 1) threat = 1;
        }
    }

    // the move list
    if (nodePly == 0) {
        if (plyStart[1] <= plyStart[0]) return 0;
    } else if (!inCheck) {
        if (!GenerateMoves(board)) return IllegalScore - nodePly;
        if (plyStart[nodePly + 1] <= plyStart[nodePly]) return 0;
    }

    int movesSearched = 0;
    Move best = 0;
    Move m = 0;
    // One ply above the horizon, so far below alpha on material that a
    // quiescence child would stand pat on its lazy balance at once, a quiet
    // move that extends nothing gets the child's answer (the balance, below
    // alpha) without being made; the lines that judge its legality and
    // check are found when the first such move comes.
    const bool quietFutile = depth == 1 && !inCheck && !threat && HeavyMaterialLeft(board);
    const int balance = pos.material[pos.side] - pos.material[pos.xside];
    QuietMoveLines lines{};
    bool linesFound = false;
    while (NextMove(search, &picker, &m)) {
        if (quietFutile && IsQuiet(m) && balance + LazyMargin < alpha) {
            if (!linesFound) {
                lines = FindQuietMoveLines(board);
                linesFound = true;
            }
            if (lines.usable) {
                const int verdict = JudgeQuietMove(board, m, lines);
                if (verdict == QuietIllegal) continue;
                if (verdict == QuietLegal && !PawnToSeventhAhead(board, m)) {
                    // the child polls the clock, then returns its balance
                    ++movesSearched;
                    childPv[nodePly + 1] = 0;
                    if (TimeCheck(search.clock)) return 0;
                    continue;
                }
            }
        }
        // legality, tested only for moves actually searched
        if (inCheck) {
            MakeMove(board, m);
        } else {
            if (IsCastle(m) && !CastleIsLegal(board, m)) continue;
            MakeMove(board, m);
            if (MoverKingAttacked(board)) {
                UnmakeMove(board, m);
                continue;
            }
        }
        ++movesSearched;
        int givesCheck = InCheck(board);
        int pawn7 = PawnToSeventh(board, m);
        int newDepth = depth - 1;
        if (!(isPv && nodePly == 0))
            newDepth += std::min(1, givesCheck + pawn7 + singleReply + threat);
        int fromList = picker.fromList;
        int s = 0;

        if (!isPv) {
            if (newDepth > 0 && movesSearched > 3) {
                int r = (givesCheck || pawn7) ? 0 : 1;
                int savedReduced = search.inReducedSearch;
                search.inReducedSearch = 1;
                childPv[nodePly + 1] = 0;
                s = -NodeSearch(search, -alpha - 1, -alpha, newDepth - r, givesCheck, childPv, 0, fromList, 1, 0);
                search.inReducedSearch = savedReduced;
                if (s > alpha && (s < beta || r == 1)) {
                    childPv[nodePly + 1] = 0;
                    s = -NodeSearch(search, -beta, -alpha, newDepth, givesCheck, childPv, 0, fromList, 1, 0);
                }
            } else {
                childPv[nodePly + 1] = 0;
                s = -NodeSearch(search, -beta, -alpha, newDepth, givesCheck, childPv, 0, fromList, 1, 0);
            }
        } else {
            // near the iteration's end a PV child is searched once, as any other
            const bool plain =
                nodePly > 0 && search.iterationDepth - (nodePly + 1) < std::max(search.iterationDepth / 2, 5);
            s = PvChild(search, alpha, beta, newDepth, givesCheck, childPv, fromList, plain);
        }

        UnmakeMove(board, m);
        // an interrupted subtree reaches no table and no line
        if (search.clock.timeUp) return 0;

        if (s > alpha) {
            alpha = s;
            best = m;
            // with no last move there is no square to avoid (no move to a8)
            if (last == 0 || MoveTo(m) != MoveTo(last)) search.killerMove[nodePly] = m;
            if (s < beta || nodePly == 0) {
                UpdatePv(ply, pv, childPv, m);
                search.bestAtPly[nodePly] = m;
                if (nodePly == 0) RootLineFound(search, alpha, beta, m, depth, pv);
            }
            if (alpha >= beta) break;
        }
    }

    if (movesSearched == 0) return inCheck ? nodePly - MateScore : 0;
    if (nodePly > 0) HashStore(pos.hashKey, pos.side, alpha, beta, isPv ? 1 : depth, best);
    if (best != 0) HistoryUpdate(search, best, alpha, beta);
    return alpha;
}

}  // namespace

int PvSearch(Search& search, int alpha, int beta, int depth, int inCheck, Move* pv, int onTree, Move firstMove) {
    return SearchNode(search, 1, alpha, beta, depth, inCheck, pv, 0, onTree, 1, firstMove);
}

int NodeSearch(Search& search, int alpha, int beta, int depth, int inCheck, Move* pv, int afterNull, int onTree,
               int allowNull, Move firstMove) {
    // a node at the horizon and not in check is a quiescence node at once
    if (depth < 1 && !inCheck) return Quiesce(search, alpha, beta);
    return SearchNode(search, 0, alpha, beta, depth, inCheck, pv, afterNull, onTree, allowNull, firstMove);
}

// ---------------------------------------------------------------------------
// root results and the driver

namespace {

void ReportingClear(Search& search) {
    search.lastLine[0] = 0;
    search.lastExact = 0;
    search.givenLine[0] = 0;
    search.givenDepth = -1;
    search.givenScore = 0;
    search.boundDepth = -1;
    search.bound = -IllegalScore;
}

// Copies a zero-terminated line (at most PvLineSize - 1 moves).
void CopyLine(Move* to, const Move* from) {
    int n = 0;
    for (; n < PvLineSize - 1 && from[n]; ++n) to[n] = from[n];
    to[n] = 0;
}

bool SameLine(const Move* a, const Move* b) {
    int n = 0;
    for (; n < PvLineSize - 1 && a[n] && a[n] == b[n]; ++n) {
    }
    return n == PvLineSize - 1 || a[n] == b[n];
}

// A root line of the given kind, with the clock and the node count of now;
// a new result or a finished position is stale when the caller says a
// waiting command takes the board elsewhere.
void Tell(Search& search, int kind, int exact, int depth, int score, const Move* line, int multipv = 1) {
    const SearchLimits& limits = search.limits;
    if (!search.running || !limits.report) return;
    if ((kind == RootNew || kind == RootNoMove) && limits.stale && limits.stale()) kind = RootStale;
    limits.report(SearchLine{depth, score, TimerElapsed(search.clock), SearchNodes(search), line, kind, exact, multipv});
}

bool MultiPv(const Search& search) { return search.limits.multiPv > 1; }

void LineInto(ResultLine& to, Move move, int score, int depth, int exact, const Move* line) {
    to.move = move;
    to.score = score;
    to.depth = depth;
    to.exact = exact;
    CopyLine(to.pv, line);
}

// What a new best root line is: a score at or above beta is a fail high,
// only a lower bound, and so is the driver's window edge, which no mate or
// evaluation scores; a move that scores below a fail high of the same
// depth is not the root's best; otherwise it is the root's result, new
// unless depth, score and line repeat the last one given.
int ClassifyRootLine(Search& search, int score, int beta, int depth, const Move* line) {
    if (depth != search.boundDepth) {
        search.boundDepth = depth;
        search.bound = -IllegalScore;
    }
    CopyLine(search.lastLine, line);
    if (score >= beta || score == MateBound || score == -MateBound) {
        search.bound = std::max(search.bound, score);
        search.lastExact = 0;
        return RootBound;
    }
    search.lastExact = 1;
    if (score < search.bound) return RootBound;
    if (depth == search.givenDepth && score == search.givenScore && SameLine(line, search.givenLine))
        return RootRepeat;
    search.givenDepth = depth;
    search.givenScore = score;
    CopyLine(search.givenLine, line);
    return RootNew;
}

}  // namespace

void RootLineFound(Search& search, int score, int beta, Move move, int depth, const Move* line) {
    // a further line of a MultiPV iteration is only its own record
    if (search.pvIndex > 0) {
        const int exact = score < beta && score != MateBound && score != -MateBound;
        LineInto(search.lines[search.pvIndex], move, score, depth, exact, line);
        return;
    }
    Board& board = search.board;
    auto& [pos, boardSets, ply, moveStack, plyStart] = board;
    search.bestMove = move;
    search.bestScore = score;
    search.bestDepth = depth;
    for (int i = 0; i < pos.gameTop; ++i) search.bestLine[i] = pos.moves[i];
    for (int j = 0; j < PvLineSize && pos.gameTop + j < GameSlots; ++j) search.bestLine[pos.gameTop + j] = line[j];
    int end = pos.gameTop + std::min(depth, BestLineKeep);
    if (end >= 0 && end < GameSlots) search.bestLine[end] = 0;
    search.savedStartKey = pos.startKey;
    RootLinesAppend(search.rootLines, line);
    ReportRootLine(search, score, beta, depth, line);
}

void ReportRootLine(Search& search, int score, int beta, int depth, const Move* line) {
    const int kind = ClassifyRootLine(search, score, beta, depth, line);
    // several lines are told together once the iteration has found them all
    if (MultiPv(search)) return;
    Tell(search, kind, kind != RootBound, depth, score, line);
}

int SelectPlayStyle(Search& search) {
    const int style = search.limits.playStyle;
    if (style < 0 || style >= 5) return 0;
    search.playStyle = style;
    return 1;
}

int PlayStyleFromText(const char* text) {
    for (int i = 0; i < 5; ++i)
        if (std::strcmp(text, PlayStyleName[i]) == 0) return i;
    return -1;
}

const char* PlayStyleText(int style) { return PlayStyleName[style]; }

namespace {

// Keeps only the given root moves in the root list, in its order.
void KeepRootMoves(Board& board, const RootMoves& roots) {
    auto& [pos, boardSets, ply, moveStack, plyStart] = board;
    const Move* allowed = roots.move;
    const int count = roots.count;
    int kept = plyStart[0];
    for (int i = plyStart[0]; i < plyStart[1]; ++i)
        if (std::find(allowed, allowed + count, moveStack[i]) != allowed + count) moveStack[kept++] = moveStack[i];
    plyStart[1] = kept;
}

// A new search begins: the clock, the tables and the root's state cleared.
// A helper's seed is its main search's moved by its index, so that each
// orders the root its own way; the table is the main search's to clear.
void SearchBegin(Search& search) {
    Board& board = search.board;
    auto& [pos, boardSets, ply, moveStack, plyStart] = board;
    const SearchLimits& given = search.limits;
    const uint32_t seed = searchSeed >= 0 ? uint32_t(searchSeed) : uint32_t(std::time(nullptr));
    RandomSeed(search.random, seed + uint32_t(search.helperIndex) * HelperSeedStep);
    TimerStart(search.clock, Unclocked(search) || !given.timed ? NoTimeLimit : given.hardLimit, given.nodes);
    ScoreInit(board, search.eval);
    if (search.helperIndex == 0) HashClear();
    HelpersForget(search);
    std::memset(search.killerMove, 0, sizeof search.killerMove);
    std::memset(search.bestAtPly, 0, sizeof search.bestAtPly);
    std::memset(search.rootPv, 0, sizeof search.rootPv);
    search.bestMove = 0;
    search.bestScore = 0;
    search.bestDepth = 0;
    search.styleUnknown = 0;
    search.engineSide = pos.side;
    search.inNullMove = 0;
    search.inReducedSearch = 0;
    search.pvIndex = 0;
    search.doneCount = 0;
    RootLinesClear(search.rootLines);
    ReportingClear(search);
}

// Every root move into the tree, in an order drawn anew each search.
void RootMovesIntoTree(Search& search, int first, int last) {
    Board& board = search.board;
    auto& [pos, boardSets, ply, moveStack, plyStart] = board;
    for (int i = first; i <= last; ++i) search.moveScore[i] = RandomNext(search.random) % RootNoise;
    PvTreeClear(search.tree);
    for (int i = first; i <= last; ++i) {
        int top = i;
        for (int j = i + 1; j <= last; ++j)
            if (search.moveScore[j] > search.moveScore[top]) top = j;
        if (search.moveScore[top] > search.moveScore[i]) SwapMoves(search, i, top);
        PvTreePushRoot(search.tree, moveStack[i]);
    }
}

// The book's move, where the limits allow one; 0 otherwise.
Move BookHandOff(Search& search, int first, int last) {
    Board& board = search.board;
    const SearchLimits& given = search.limits;
    if (Unclocked(search) || !given.book || !given.bookMove ||
        RandomNext(search.random) % BookSkipOneIn == 0)
        return 0;
    return BookMove(board, first, last, search.random);
}

// The line expected last time, if the game has followed it, leads the tree
// and keeps the history (compressed); otherwise the history starts empty.
void CarryLastLine(Search& search) {
    Board& board = search.board;
    auto& [pos, boardSets, ply, moveStack, plyStart] = board;
    if (pos.startKey == search.savedStartKey) {
        HistoryPrepare(search, 0);
        int k = 0;
        while (k < GameSlots && search.bestLine[k] == pos.moves[k] && !(search.bestLine[k] == 0 && pos.moves[k] == 0)) ++k;
        if (k == pos.gameTop) PvTreeInsert(search.tree, &search.bestLine[pos.gameTop]);
    } else {
        HistoryPrepare(search, 1);
    }
}

// One search of the root list at depth d in the driver's window, searched
// again with the window opened on the side a mate score fell out of.
int RootIteration(Search& search, int d, Move* pv) {
    Board& board = search.board;
    int s = PvSearch(search, -MateBound, MateBound, d, InCheck(board), pv, 1, 0);
    if (!TimeCheck(search.clock)) {
        if (s < -MateBound + 1)
            s = PvSearch(search, -IllegalScore, MateBound, d, InCheck(board), pv, 1, 0);
        else if (s > MateBound - 1)
            s = PvSearch(search, -MateBound, IllegalScore, d, InCheck(board), pv, 1, 0);
    }
    return s;
}

// Whether a result line of the first count has the move.
bool HasLine(const ResultLine* lines, int count, Move move) {
    for (int k = 0; k < count; ++k)
        if (lines[k].move == move) return true;
    return false;
}

// Lines 2 .. multiPv of an iteration whose best line is found: each the best
// of the root moves the lines before it left. Their lines go into the tree
// behind the best line, which leads it again; the lines are kept, the best
// first and the others by score, and told together when all were found.
void FurtherLines(Search& search, int depth) {
    auto& [pos, boardSets, ply, moveStack, plyStart] = search.board;
    const int first = plyStart[0], end = plyStart[1];
    const int wanted = std::min({search.limits.multiPv, MaxMultiPv, end - first});
    ResultLine* lines = search.lines;
    LineInto(lines[0], search.bestMove, search.bestScore, search.bestDepth, search.lastExact, search.lastLine);
    Move pv[MaxPly];
    int found = 1;
    for (; found < wanted; ++found) {
        // the move found last leaves the root list; the children's lists
        // begin at its end, so it is put back from lines afterwards
        const int i = FindMove(search.board, lines[found - 1].move, first, plyStart[1]);
        if (i < 0) break;
        SwapMoves(search, i, plyStart[1] - 1);
        --plyStart[1];
        lines[found] = ResultLine{};
        search.pvIndex = found;
        RootIteration(search, depth, pv);
        search.pvIndex = 0;
        if (search.clock.timeUp || lines[found].move == 0) break;
    }
    for (int k = 0; plyStart[1] < end; ++k) moveStack[plyStart[1]++] = lines[k].move;

    for (int k = found - 1; k >= 1; --k) PvTreeInsert(search.tree, lines[k].pv);
    if (found > 1) PvTreeInsert(search.tree, search.lastLine);
    std::stable_sort(lines + 1, lines + found, [](const ResultLine& a, const ResultLine& b) { return a.score > b.score; });

    // a stopped iteration's lines lead those of the last whole one
    int count = found;
    for (int k = 0; k < search.doneCount && count < wanted; ++k)
        if (!HasLine(lines, count, search.doneLines[k].move)) lines[count++] = search.doneLines[k];
    std::copy(lines, lines + count, search.doneLines);
    search.doneCount = count;
    if (found < wanted) return;
    for (int k = 0; k < found; ++k) Tell(search, RootNew, lines[k].exact, depth, lines[k].score, lines[k].pv, k + 1);
}

// Iterative deepening from the first iteration on, until the depth, the
// clock, the node limit or a mate ends it.
void Deepen(Search& search) {
    const SearchLimits& given = search.limits;
    Move line[PvLineSize];
    // a depth limit below the first iteration still searches one iteration
    const int deepest = std::clamp(given.depth, 1, MaxIterationDepth);
    for (int d = std::min(FirstIteration, deepest); d <= deepest; ++d) {
        if (TimeCheck(search.clock)) break;
        if (HelperSkipsDepth(search.helperIndex, d)) continue;
        search.iterationDepth = d;
        int s = RootIteration(search, d, search.rootPv);
        while (RootLinesPop(search.rootLines, line)) PvTreeInsert(search.tree, line);
        if (MultiPv(search) && !search.clock.timeUp && search.bestDepth == d) FurtherLines(search, d);
        if (given.mate > 0 && search.bestScore > MateBound && MateMoves(search.bestScore) <= given.mate) break;
        if (d <= LastAlwaysIteration) continue;
        // an analysis goes on deepening after a mate, until it is stopped,
        // and so does a search for a shorter mate than the one found
        if (s > MateBound && !given.infinite && given.mate == 0) break;
        if (s < -MateBound && d != LastAlwaysIteration + 1 && !given.infinite) break;
        if (!Unclocked(search) && given.timed && SoftLimitFactor * double(TimerElapsed(search.clock)) > double(given.budget)) break;
    }
}

// Fills the result with a move and a line (zero-terminated, copied).
void Conclude(SearchResult* result, Move move, int score, int depth, int exact, const Move* line) {
    result->found = 1;
    result->move = move;
    result->score = score;
    result->depth = depth;
    result->exact = exact;
    CopyLine(result->pv, line);
    LineInto(result->lines[0], move, score, depth, exact, line);
    result->lineCount = 1;
}

// The further lines of a MultiPV search behind its move, told as final.
void ConcludeLines(Search& search, SearchResult* result) {
    const int wanted = std::min(search.limits.multiPv, MaxMultiPv);
    for (int k = 0; k < search.doneCount && result->lineCount < wanted; ++k) {
        const ResultLine& line = search.doneLines[k];
        if (HasLine(result->lines, result->lineCount, line.move)) continue;
        result->lines[result->lineCount++] = line;
        Tell(search, RootFinal, line.exact, line.depth, line.score, line.pv, result->lineCount);
    }
}

int RunSearch(Search& search, const RootMoves& roots, SearchResult* result) {
    Board& board = search.board;
    auto& [pos, boardSets, ply, moveStack, plyStart] = board;
    SearchBegin(search);

    GenerateLegalMoves(board);
    if (plyStart[1] <= plyStart[0]) {
        // mated or stalemated: the score is known at once
        const Move none[1] = {0};
        result->score = InCheck(board) ? -MateScore : 0;
        Tell(search, RootNoMove, 1, 0, result->score, none);
        return 0;
    }
    KeepRootMoves(board, roots);
    const int first = plyStart[0], last = plyStart[1] - 1;
    if (last < first) return 0;
    RootMovesIntoTree(search, first, last);

    if (const Move book = BookHandOff(search, first, last); book != 0) {
        const Move line[2] = {book, 0};
        Conclude(result, book, 0, 0, 0, line);
        Tell(search, RootBook, 0, 0, 0, line);
        return 1;
    }

    search.nullMoveEnabled = pos.pieceCount[White][Queen] > 0 && pos.pieceCount[Black][Queen] > 0;
    search.styleUnknown = !SelectPlayStyle(search);
    CarryLastLine(search);
    HelpersStart(search, roots);
    Deepen(search);
    HelpersStop(search);

    // time ran out before the root reported any move: play the move the root
    // searched first rather than claim there is none (nothing is learned).
    // The tree may lead with a move of an earlier search that is not legal
    // here, so only a move of the root list counts.
    if (search.bestMove == 0) {
        Move move = moveStack[first];
        for (const PvNode* node = PvTreeFind(search.tree, nullptr, 0); node; node = node->next)
            if (FindMove(board, node->move, first, last + 1) >= 0) {
                move = node->move;
                break;
            }
        const Move line[2] = {move, 0};
        Conclude(result, move, 0, 0, 0, line);
        Tell(search, RootFinal, 0, 0, 0, line);
        return 1;
    }
    Conclude(result, search.bestMove, search.bestScore, search.bestDepth, search.lastExact, search.lastLine);
    result->learnable = !Unclocked(search) && search.limits.learn;
    Tell(search, RootFinal, search.lastExact, search.bestDepth, search.bestScore, search.lastLine);
    if (MultiPv(search)) ConcludeLines(search, result);
    return 1;
}

}  // namespace

RootMoves RootMovesLegal(Board& board) {
    auto& [pos, boardSets, ply, moveStack, plyStart] = board;
    RootMoves roots;
    GenerateLegalMoves(board);
    for (int i = plyStart[0]; i < plyStart[1] && roots.count < MaxMovesPerPly; ++i)
        roots.move[roots.count++] = moveStack[i];
    return roots;
}

Search& SessionSearch() {
    static Search session;
    return session;
}

int SearchRoot(Search& search, const Board& game, const SearchLimits& given, const RootMoves& roots,
               SearchResult* result) {
    // the search's board: the game's position and sets, its own move lists
    CopyPosition(search.board, game);
    *result = SearchResult{};
    search.limits = given;
    search.running = 1;
    RunSearch(search, roots, result);
    search.running = 0;
    result->nodes = SearchNodes(search);
    result->stopped = search.clock.timeUp;
    result->styleUnknown = search.styleUnknown;
    result->playStyle = search.playStyle;
    return result->found;
}

void SearchAbandon(Search& search) {
    if (search.running) search.limits.learn = 0;
}

void SearchPonderHit(Search& search, int64_t budget, int64_t hardLimit) {
    if (!search.running || !search.limits.ponder) return;
    search.limits.ponder = 0;
    search.limits.timed = 1;
    search.limits.budget = budget;
    search.limits.hardLimit = hardLimit;
    TimerSetHardLimit(search.clock, hardLimit);
}

Move SearchExpectedReply(const Search& search, const Board& game) {
    const Position& pos = game.pos;
    if (search.savedStartKey != pos.startKey) return 0;
    for (int i = 0; i < pos.gameTop; i++)
        if (search.bestLine[i] != pos.moves[i]) return 0;
    return search.bestLine[pos.gameTop];
}

void SearchForgetLine(Search& search) { search.savedStartKey = 0; }
