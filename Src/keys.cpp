// Position keys, drawn once from a fixed seed.
#include "keys.h"

#include "genmov.h"
#include "random.h"

uint64_t HashKeyTable[16][64];   // random key per colour * 8 + piece type and square

namespace {

// One key from five successive random numbers; high bits beyond 63 are lost.
uint64_t DrawKey() {
    const uint64_t r1 = uint64_t(RandomNext());
    const uint64_t r2 = uint64_t(RandomNext());
    const uint64_t r3 = uint64_t(RandomNext());
    const uint64_t r4 = uint64_t(RandomNext());
    const uint64_t r5 = uint64_t(RandomNext());
    return r1 << 60 ^ r2 << 45 ^ r3 << 30 ^ r4 << 15 ^ r5;
}

}  // namespace

void InitPositionKeys() {
    RandomSeed(1);
    for (int colour = 0; colour < 2; colour++)
        for (int type = Pawn; type <= King; type++)
            for (int square = 0; square < 64; square++) HashKeyTable[colour * 8 + type][square] = DrawKey();
}
