// The engine's random numbers: the sequence of glibc's rand(), computed here
// so that the position keys (and with them every learn file and saved game)
// and the fixed-seed searches are the same under any C library.
#pragma once

#include <cstdint>

// Restarts the stream as srand(seed) restarts glibc's rand(); seed 0 counts
// as 1. Before the first call the stream is in rand()'s default state, seed 1.
void RandomSeed(uint32_t seed);
// The next number of the stream, 0 to 2^31 - 1: what glibc's rand() would
// return at this point of its sequence.
int32_t RandomNext();
