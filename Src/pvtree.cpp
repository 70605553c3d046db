// The principal-variation tree. Nodes come from one fixed pool in pool order
// and are never freed within a search; each node is blanked as it is handed
// out, so clearing only resets the count (a search uses a few hundred of
// the 10000 nodes).
#include "pvtree.h"

namespace {

// the next free node, blank, or nullptr when the pool is used up
PvNode* NewNode(PvTree& tree) {
    if (tree.used >= PvTreePoolSize) return nullptr;
    PvNode* node = &tree.pool[tree.used++];
    *node = PvNode{};
    return node;
}

}  // namespace

void PvTreeClear(PvTree& tree) {
    tree.used = 0;
    tree.rootList = nullptr;
}

int PvTreePushRoot(PvTree& tree, Move move) {
    PvNode* node = NewNode(tree);
    if (!node) return 0;
    node->move = move;
    node->next = tree.rootList;
    node->firstChild = nullptr;
    tree.rootList = node;
    return 1;
}

void PvTreeInsert(PvTree& tree, const Move* line) {
    PvNode** head = &tree.rootList;
    for (int i = 0; i < PvTreeMaxLine && line[i] != 0; ++i) {
        Move mv = line[i];
        PvNode* prev = nullptr;
        PvNode* node = *head;
        while (node && node->move != mv) {
            prev = node;
            node = node->next;
        }
        if (node) {
            // found: bring it to the front of its list
            if (prev) {
                prev->next = node->next;
                node->next = *head;
                *head = node;
            }
        } else {
            node = NewNode(tree);
            if (!node) return;   // pool used up: the rest of the line is not merged
            node->move = mv;
            node->next = *head;
            node->firstChild = nullptr;
            *head = node;
        }
        head = &node->firstChild;
    }
}

const PvNode* PvTreeFind(const PvTree& tree, const Move* moves, int n) {
    const PvNode* cur = tree.rootList;
    for (int i = 0; i < n; ++i) {
        const PvNode* node = cur;
        while (node && node->move != moves[i]) node = node->next;
        if (!node) return nullptr;
        cur = node->firstChild;
    }
    return cur;
}

int PvTreeUsed(const PvTree& tree) { return tree.used; }
