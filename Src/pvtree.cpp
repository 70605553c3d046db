// The principal-variation tree. Nodes come from one fixed pool in pool order
// and are never freed within a search; each node is blanked as it is handed
// out, so clearing only resets the count (a search uses a few hundred of
// the 10000 nodes).
#include "pvtree.h"

namespace {

PvNode pool[PvTreePoolSize];   // every node of the tree
int poolUsed = 0;              // nodes handed out, 0 .. PvTreePoolSize
PvNode* rootList = nullptr;    // head of the root's child list

// the next free node, blank, or nullptr when the pool is used up
PvNode* NewNode() {
    if (poolUsed >= PvTreePoolSize) return nullptr;
    PvNode* node = &pool[poolUsed++];
    *node = PvNode{};
    return node;
}

}  // namespace

void PvTreeClear() {
    poolUsed = 0;
    rootList = nullptr;
}

int PvTreePushRoot(Move move) {
    PvNode* node = NewNode();
    if (!node) return 0;
    node->move = move;
    node->next = rootList;
    node->firstChild = nullptr;
    rootList = node;
    return 1;
}

void PvTreeInsert(const Move* line) {
    PvNode** head = &rootList;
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
            node = NewNode();
            if (!node) return;   // pool used up: the rest of the line is not merged
            node->move = mv;
            node->next = *head;
            node->firstChild = nullptr;
            *head = node;
        }
        head = &node->firstChild;
    }
}

const PvNode* PvTreeFind(const Move* moves, int n) {
    const PvNode* cur = rootList;
    for (int i = 0; i < n; ++i) {
        const PvNode* node = cur;
        while (node && node->move != moves[i]) node = node->next;
        if (!node) return nullptr;
        cur = node->firstChild;
    }
    return cur;
}

int PvTreeUsed() { return poolUsed; }
