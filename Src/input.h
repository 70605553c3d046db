// Line input: a reader of one descriptor into a queue of waiting bytes.
// The command loop takes its lines from it, and a running search looks into
// it without blocking each time it reads the clock, taking in all that
// waits (so that the sender never blocks on its writes) and judging each
// line once. The reader knows no command: the front that owns it judges
// each waiting line. It also watches the output the session answers on:
// once that output's reader is gone, the input ends at once.
#pragma once

#include <cstdio>

constexpr int InputLineChars = 1022;              // longest line taken; a longer one is refused whole
constexpr int InputLineSize = InputLineChars + 2; // a line with its newline and terminator
constexpr int InputBufferSize = 1 << 23;          // bytes queued ahead of the command loop: 8 MiB

// What InputReadLine found.
constexpr int InputEnd = 0;       // the end of input (or a read error, a shutdown signal, the output gone)
constexpr int InputLine = 1;      // a line, with its newline unless input ended without one
constexpr int InputRefused = 2;   // a line longer than InputLineChars: its first characters

// A front's verdict on one waiting line while a search runs.
constexpr int LineKeep = 0;   // leave it for the command loop; the search goes on
constexpr int LineStop = 1;   // leave it for the command loop; the search stops
constexpr int LineTake = 2;   // the search stops, and the line is used up by the poll
constexpr int LineDrop = 3;   // the line is used up; the next waiting line is judged
constexpr int LinePass = 4;   // leave it; the next waiting line is judged too

// Judges a waiting line (text and length, without its newline; a line
// longer than InputLineChars comes with its full length, which only tells
// that it will be refused). Blank lines are never judged.
using LineJudge = int (*)(const char* text, int length);

// The state of one input: what was read from fd and not yet taken.
struct LineReader {
    int fd = 0;
    std::FILE* out = stdout;   // the session's output; nullptr: none watched
    int head = 0;          // first byte not yet taken
    int tail = 0;          // end of the bytes read
    int ended = 0;         // 1 once a read found the end of input (or failed)
    int dropping = 0;      // 1 while the rest of a refused line is thrown away
    int judged = 0;        // the lines from head up to here were looked past since the loop last took one
    int passed = 0;        // 1 when a line looked past among them waits for the loop
    int outputGone = 0;    // 1 once a write to out failed or its reader went away
    int full = 0;          // 1 once a full queue stopped a search (said once)
    char buffer[InputBufferSize];
};

// Takes the next line into line (InputLineSize bytes), waiting for input
// when none is buffered. A refused line leaves its first InputLineChars
// characters in line; the rest of it, up to its newline, is dropped.
int InputReadLine(LineReader& reader, char* line);
// InputReadLine for lines of up to limit characters (line holds limit + 2
// bytes; limit below InputBufferSize - 1): a protocol whose position
// command carries the whole game needs longer lines than a person types.
int InputReadLongLine(LineReader& reader, char* line, int limit);
// Reads what the descriptor holds without waiting; 1 when a whole line (or
// the end of input) is buffered for InputReadLine.
int InputWaiting(LineReader& reader);
// Takes in all that waits without blocking and judges the waiting lines
// not judged before in order, until one is kept or stops the search; 1
// when the search must stop. The end of input with no line waiting stops
// it too, and so do a shutdown signal and the loss of the output. A queue
// that fills with lines looked past stops the search as well, with a line
// on standard error, so that the loop takes them in order and reading
// goes on. A line used up by the poll (LineTake, LineDrop) is never given
// to the loop; a line whose first byte is NUL is no line either.
int InputPoll(LineReader& reader, LineJudge judge);
