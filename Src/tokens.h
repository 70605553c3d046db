// Words and numbers of an input line, as the fronts read them.
#pragma once

#include <cstdint>

#include "input.h"

constexpr int TokenSize = InputLineChars + 2;   // room for any token of a line

// Copies the next token at *cursor into out (TokenSize bytes) and moves the
// cursor past it; false when the line has no more tokens. Blanks, tabs,
// carriage returns and newlines separate tokens.
bool NextToken(const char*& cursor, char* out);
// Whether the line (length characters, no line end) begins, after blanks,
// with the whole word word; blanks are spaces, tabs and carriage returns.
bool FirstWordIs(const char* text, int length, const char* word);

// None of the words JudgeSearchInput knows: the front's own words judge it.
constexpr int LineUnjudged = -1;
// The rule both fronts keep for a line that comes while a search runs: a
// line longer than longest gets tooLong (it will be refused whole, in its
// turn); the protocol's stopWord ends the search with the line used up
// (LineTake); "quit" ends it, the line left for the command loop (LineStop).
// Any other line is LineUnjudged.
int JudgeSearchInput(const char* text, int length, int longest, const char* stopWord, int tooLong);
// Seconds with an optional fraction ("2", "2.5", ".5") as hundredths, cut
// toward zero. The digits are read exactly (2.3 is 230, not 229.99...).
// Signs, exponents and budgets beyond a year are refused.
bool ParseSeconds(const char* text, int64_t* hundredths);
// A decimal integer with an optional sign that fits a 32-bit int.
bool ParseInt32(const char* text, int32_t* out);
