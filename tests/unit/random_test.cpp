// The engine's own random stream: glibc's rand() sequence, number for
// number, under any C library; and the position keys drawn from it.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdint>
#include <cstdlib>

#include "genmov.h"
#include "hash.h"
#include "keys.h"
#include "random.h"

namespace {

TEST(RandomStream, SeedsGiveGlibcsNumbers) {
    // glibc 2.x rand() after srand(seed), written down so that the test also
    // holds where the C library has another generator
    struct Case {
        uint32_t seed;
        int32_t first[4];
    };
    const Case cases[] = {
        {1, {1804289383, 846930886, 1681692777, 1714636915}},
        {0, {1804289383, 846930886, 1681692777, 1714636915}},   // 0 counts as 1
        {42, {71876166, 708592740, 1483128881, 907283241}},
        {4000000000u, {1111130805, 1380198982, 1306113867, 1557021840}},   // above 2^31 - 1
    };
    for (const Case& c : cases) {
        RandomSeed(c.seed);
        for (int i = 0; i < 4; ++i) EXPECT_EQ(RandomNext(), c.first[i]) << "seed " << c.seed << ", number " << i;
    }
    RandomSeed(1);
    for (int i = 0; i < 4; ++i) RandomNext();
    EXPECT_EQ(RandomNext(), 1957747793);
    EXPECT_EQ(RandomNext(), 424238335);
}

#ifdef __GLIBC__
TEST(RandomStream, FollowsTheCLibrarysRandForLong) {
    // far past the ring of 34 words, for seeds of every size
    for (uint32_t seed : {1u, 2u, 7u, 12345u, 2147483646u, 2147483647u, 2147483648u, 4294967295u}) {
        std::srand(seed);
        RandomSeed(seed);
        for (int i = 0; i < 2000; ++i) ASSERT_EQ(RandomNext(), std::rand()) << "seed " << seed << ", number " << i;
    }
}
#endif

// HashInit redraws the keys and reallocates the table: in a child process.
void InitAfterOtherDraws() {
    dup2(2, 1);
    RandomSeed(99);
    RandomNext();
    std::srand(5);
    std::rand();
    const uint64_t before = HashKeyTable[Pawn][0];
    HashInit(32);
    std::exit(HashKeyTable[Pawn][0] == before && before != 0 ? 0 : 1);
}

TEST(RandomStream, KeysAreTheSameAfterAnyEarlierDraw) {
    EXPECT_EXIT(InitAfterOtherDraws(), testing::ExitedWithCode(0), "");
}

TEST(RandomStream, FirstKeys) {
    // every learn file and saved game holds keys of these values
    EXPECT_EQ(HashKeyTable[White * 8 + Pawn][0], 0x0d77d50390895c51ull);
    EXPECT_EQ(HashKeyTable[White * 8 + Pawn][1], 0xfa1c07fc497cfccdull);
    EXPECT_EQ(HashKeyTable[Black * 8 + Pawn][0], 0xa85d8150ca32487cull);
    EXPECT_EQ(HashKeyTable[Black * 8 + King][63], 0x6d3d737844cdbcc7ull);
}

}  // namespace
