// The engine's random numbers: the sequence of glibc's rand(), computed here
// so that the position keys (and with them every learn file and saved game)
// and the fixed-seed searches are the same under any C library.
#pragma once

#include <array>
#include <cstdint>

// One stream of the generator: its ring of words and where the next output
// goes. The engine's stream below gives the keys; a search draws from one of
// its own.
struct RandomStream {
    std::array<uint32_t, 34> word{};
    int next = 0;   // ring index of the word the next output writes
};

// Restarts stream as srand(seed) restarts glibc's rand(); seed 0 counts as 1.
void RandomSeed(RandomStream& stream, uint32_t seed);
// The next number of stream, as RandomNext() gives it from the engine's.
int32_t RandomNext(RandomStream& stream);

// Restarts the stream as srand(seed) restarts glibc's rand(); seed 0 counts
// as 1. Before the first call the stream is in rand()'s default state, seed 1.
void RandomSeed(uint32_t seed);
// The next number of the stream, 0 to 2^31 - 1: what glibc's rand() would
// return at this point of its sequence.
int32_t RandomNext();
