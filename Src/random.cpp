// glibc's random() of type 3, which its rand() calls: an additive feedback
// generator r[i] = r[i-3] + r[i-31] (mod 2^32) over 34 words, the first 31
// filled by the multiplicative generator 16807 mod 2^31 - 1 from the seed,
// the next three copied, and 310 outputs thrown away; each output is the new
// word without its lowest bit.
#include "random.h"

#include <array>

namespace {

constexpr int Words = 34;      // the ring: words i - 31 and i - 3 come before word i
constexpr int Lag = 31;
constexpr int ShortLag = 3;
constexpr int Discarded = 310;

using Stream = RandomStream;
static_assert(std::tuple_size_v<decltype(Stream::word)> == Words);

constexpr uint32_t Step(Stream& s) {
    const int i = s.next;
    s.word[i] = s.word[(i + Words - Lag) % Words] + s.word[(i + Words - ShortLag) % Words];
    s.next = (i + 1) % Words;
    return s.word[i];
}

constexpr Stream Seeded(uint32_t seed) {
    Stream s;
    if (seed == 0) seed = 1;
    // 16807 * r mod 2^31 - 1 without overflow, as glibc computes it, from
    // the seed read as a signed 32-bit word (negative above 2^31 - 1)
    int64_t r = int32_t(seed);
    s.word[0] = seed;
    for (int i = 1; i < Lag; ++i) {
        r = 16807 * (r % 127773) - 2836 * (r / 127773);
        if (r < 0) r += 2147483647;
        s.word[i] = uint32_t(r);
    }
    for (int i = Lag; i < Words; ++i) s.word[i] = s.word[i - Lag];
    s.next = 0;
    for (int i = 0; i < Discarded; ++i) Step(s);
    return s;
}

constexpr int32_t FirstOutput(uint32_t seed) {
    Stream s = Seeded(seed);
    return int32_t(Step(s) >> 1);
}
static_assert(FirstOutput(1) == 1804289383);
static_assert(FirstOutput(0) == FirstOutput(1));

constinit Stream stream = Seeded(1);   // the engine's one stream: keys, root noise, book choice

}  // namespace

void RandomSeed(uint32_t seed) { stream = Seeded(seed); }

int32_t RandomNext() { return int32_t(Step(stream) >> 1); }

void RandomSeed(RandomStream& s, uint32_t seed) { s = Seeded(seed); }

int32_t RandomNext(RandomStream& s) { return int32_t(Step(s) >> 1); }
