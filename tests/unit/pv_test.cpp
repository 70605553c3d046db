// Principal-variation lines and the principal-variation tree.
#include <gtest/gtest.h>

#include <vector>

#include "game.h"
#include "genmov.h"
#include "pvtbl.h"
#include "pvtree.h"

namespace {

constexpr Move E2E4 = MoveWord(Pawn, 52, 36);
constexpr Move E7E5 = MoveWord(Pawn, 12, 28);
constexpr Move C7C5 = MoveWord(Pawn, 10, 26);
constexpr Move G1F3 = MoveWord(Knight, 62, 45);
constexpr Move B8C6 = MoveWord(Knight, 1, 18);

PvTree tree;         // the tree the cases build
RootLines lines;     // the root lines the cases keep

std::vector<Move> Siblings(const PvNode* list) {
    std::vector<Move> out;
    for (; list; list = list->next) out.push_back(list->move);
    return out;
}

const PvNode* Child(const PvNode* list, Move m) {
    for (; list; list = list->next)
        if (list->move == m) return list;
    return nullptr;
}

TEST(PvLineTest, UpdateCopiesTheChildContinuationAndEndsTheLine) {
    Move line[PvLineSize], child[PvLineSize];
    for (int i = 0; i < PvLineSize; ++i) line[i] = child[i] = 0x1111;   // stale contents
    ply = 2;
    child[3] = G1F3;
    child[4] = B8C6;
    child[5] = 0;
    UpdatePv(ply, line, child, E2E4);
    EXPECT_EQ(line[2], E2E4);
    EXPECT_EQ(line[3], G1F3);
    EXPECT_EQ(line[4], B8C6);
    EXPECT_EQ(line[5], 0u);
    EXPECT_EQ(line[1], 0x1111u);   // entries before the node's ply are not its own

    // a child that never raised alpha: the line ends after the node's move
    child[3] = 0;
    UpdatePv(ply, line, child, E7E5);
    EXPECT_EQ(line[2], E7E5);
    EXPECT_EQ(line[3], 0u);
    ply = 0;
}

TEST(PvLineTest, ContinuationStopsAtIndex95) {
    Move line[PvLineSize] = {}, child[PvLineSize];
    for (int i = 0; i < PvLineSize; ++i) child[i] = G1F3;   // no terminator at all
    ply = 90;
    UpdatePv(ply, line, child, E2E4);
    for (int j = 91; j <= 95; ++j) EXPECT_EQ(line[j], G1F3) << j;
    EXPECT_EQ(line[96], 0u);
    ply = 96;
    UpdatePv(ply, line, child, E2E4);
    EXPECT_EQ(line[96], E2E4);
    EXPECT_EQ(line[97], 0u);   // p + 1 > 95: the terminator right after the move
    ply = 0;
}

TEST(PvLineTest, RootLinesComeBackOldestFirstAsIndependentCopies) {
    RootLinesClear(lines);
    Move a[PvLineSize] = {E2E4, E7E5, 0};
    Move b[PvLineSize] = {G1F3, 0, C7C5};   // after the terminator nothing is copied
    RootLinesAppend(lines, a);
    a[0] = C7C5;   // later changes to the root line do not reach the copy
    RootLinesAppend(lines, b);
    EXPECT_EQ(RootLinesCount(lines), 2);
    Move out[PvLineSize];
    ASSERT_EQ(RootLinesPop(lines, out), 1);
    EXPECT_EQ(out[0], E2E4);
    EXPECT_EQ(out[1], E7E5);
    EXPECT_EQ(out[2], 0u);
    ASSERT_EQ(RootLinesPop(lines, out), 1);
    EXPECT_EQ(out[0], G1F3);
    EXPECT_EQ(out[1], 0u);
    EXPECT_EQ(out[2], 0u);
    EXPECT_EQ(RootLinesPop(lines, out), 0);
    EXPECT_EQ(RootLinesCount(lines), 0);
}

TEST(PvTreeTest, LaterLinesStandBeforeEarlierOnes) {
    PvTreeClear(tree);
    Move l1[] = {E2E4, E7E5, 0};
    Move l2[] = {E2E4, C7C5, 0};
    PvTreeInsert(tree, l1);
    PvTreeInsert(tree, l2);
    const PvNode* root = PvTreeFind(tree, nullptr, 0);
    EXPECT_EQ(Siblings(root), std::vector<Move>({E2E4}));
    Move path[] = {E2E4};
    EXPECT_EQ(Siblings(PvTreeFind(tree, path, 1)), std::vector<Move>({C7C5, E7E5}));
    EXPECT_EQ(PvTreeUsed(tree), 3);
}

TEST(PvTreeTest, MergingAnExistingLineOnlyBringsItsNodesForward) {
    PvTreeClear(tree);
    for (Move m : {G1F3, E2E4, C7C5}) ASSERT_EQ(PvTreePushRoot(tree, m), 1);
    EXPECT_EQ(Siblings(PvTreeFind(tree, nullptr, 0)), std::vector<Move>({C7C5, E2E4, G1F3}));
    Move a[] = {E2E4, E7E5, 0};
    Move b[] = {E2E4, B8C6, 0};
    PvTreeInsert(tree, a);
    PvTreeInsert(tree, b);
    int used = PvTreeUsed(tree);
    EXPECT_EQ(Siblings(PvTreeFind(tree, nullptr, 0)), std::vector<Move>({E2E4, C7C5, G1F3}));
    Move again[] = {G1F3, 0};
    PvTreeInsert(tree, again);
    PvTreeInsert(tree, a);
    EXPECT_EQ(PvTreeUsed(tree), used);   // no new node
    EXPECT_EQ(Siblings(PvTreeFind(tree, nullptr, 0)), std::vector<Move>({E2E4, G1F3, C7C5}));
    Move path[] = {E2E4};
    EXPECT_EQ(Siblings(PvTreeFind(tree, path, 1)), std::vector<Move>({E7E5, B8C6}));
}

TEST(PvTreeTest, FindFollowsTheLineOrReturnsNone) {
    PvTreeClear(tree);
    EXPECT_EQ(PvTreeFind(tree, nullptr, 0), nullptr);   // empty root list
    Move l[] = {E2E4, E7E5, G1F3, 0};
    PvTreeInsert(tree, l);
    EXPECT_EQ(PvTreeFind(tree, l, 3), nullptr);         // the last node has no children
    Move path2[] = {E2E4, E7E5};
    ASSERT_NE(PvTreeFind(tree, path2, 2), nullptr);
    EXPECT_EQ(PvTreeFind(tree, path2, 2)->move, G1F3);
    Move off[] = {C7C5};
    EXPECT_EQ(PvTreeFind(tree, off, 1), nullptr);       // first move not in the tree
    Move offLater[] = {E2E4, C7C5};
    EXPECT_EQ(PvTreeFind(tree, offLater, 2), nullptr);
}

TEST(PvTreeTest, LinesAreMergedUpTo80Moves) {
    PvTreeClear(tree);
    Move line[PvLineSize] = {};
    for (int i = 0; i < 90; ++i) line[i] = Move(i + 1);
    PvTreeInsert(tree, line);
    EXPECT_EQ(PvTreeUsed(tree), PvTreeMaxLine);
    EXPECT_EQ(PvTreeFind(tree, line, 80), nullptr);   // the 80th node has no child
    ASSERT_NE(PvTreeFind(tree, line, 79), nullptr);
    EXPECT_EQ(PvTreeFind(tree, line, 79)->move, Move(80));
}

TEST(PvTreeTest, FullPoolEndsTheMergeInsideThePool) {
    PvTreeClear(tree);
    // fill the pool with root moves
    int pushed = 0;
    while (PvTreePushRoot(tree, Move(0x100000 + pushed))) ++pushed;
    EXPECT_EQ(pushed, PvTreePoolSize);
    EXPECT_EQ(PvTreeUsed(tree), PvTreePoolSize);
    // a line through an existing root move: the known part still moves to
    // the front, the rest cannot be merged
    Move existing = Move(0x100000 + 17);
    Move l[] = {existing, E2E4, E7E5, 0};
    PvTreeInsert(tree, l);
    EXPECT_EQ(PvTreeUsed(tree), PvTreePoolSize);
    const PvNode* root = PvTreeFind(tree, nullptr, 0);
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(root->move, existing);
    EXPECT_EQ(root->firstChild, nullptr);
    Move fresh[] = {E2E4, 0};
    PvTreeInsert(tree, fresh);
    EXPECT_EQ(Child(PvTreeFind(tree, nullptr, 0), E2E4), nullptr);
    PvTreeClear(tree);
    EXPECT_EQ(PvTreeUsed(tree), 0);
    EXPECT_EQ(PvTreePushRoot(tree, E2E4), 1);
}

}  // namespace
