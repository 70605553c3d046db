// Line input: a reader of one descriptor into a buffer of waiting bytes.
// The command loop takes its lines from it, and a running search looks into
// it without blocking each time it reads the clock. The reader knows no
// command: the front that owns it judges each waiting line.
#pragma once

constexpr int InputLineChars = 1022;              // longest line taken; a longer one is refused whole
constexpr int InputLineSize = InputLineChars + 2; // a line with its newline and terminator
constexpr int InputBufferSize = 1 << 16;          // bytes read ahead of the command loop

// What InputReadLine found.
constexpr int InputEnd = 0;       // the end of input (or a read error, a shutdown signal)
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
    int head = 0;          // first byte not yet taken
    int tail = 0;          // end of the bytes read
    int ended = 0;         // 1 once a read found the end of input (or failed)
    int dropping = 0;      // 1 while the rest of a refused line is thrown away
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
// Takes in what waits without blocking and judges the waiting lines in
// order until one is kept or stops the search; 1 when the search must stop.
// The end of input with no line waiting stops it too, and so does a
// shutdown signal.
int InputPoll(LineReader& reader, LineJudge judge);
