// Standard input: the line reader of the command loop, and the look at the
// waiting input that a running search takes each time it reads the clock.
#pragma once

constexpr int InputLineChars = 1022;              // longest line taken; a longer one is refused whole
constexpr int InputLineSize = InputLineChars + 2; // a line with its newline and terminator

// What InputReadLine found.
constexpr int InputEnd = 0;       // the end of input (or a read error, SIGTERM or SIGHUP)
constexpr int InputLine = 1;      // a line, with its newline unless input ended without one
constexpr int InputRefused = 2;   // a line longer than InputLineChars: its first characters

// What a running search watches the input for (InputWatch).
constexpr int WatchOff = 0;       // nothing: tools and tests search without reading input
constexpr int WatchSearch = 1;    // "?", "quit" or the end of input as the next thing to read
constexpr int WatchAnalysis = 2;  // any line ("." aside, which is dropped) or the end of input

// Takes the next line into line (InputLineSize bytes), waiting for input
// when none is buffered. A refused line leaves its first InputLineChars
// characters in line; the rest of it, up to its newline, is dropped.
int InputReadLine(char* line);
// Reads what standard input holds without waiting; 1 when a whole line (or
// the end of input) is buffered for InputReadLine.
int InputWaiting();
// Sets what InputPoll watches for.
void InputWatch(int mode);
// Called at each clock reading of a search: takes in what waits on standard
// input without blocking and returns 1 when the search must stop, or once
// SIGTERM or SIGHUP came. Under WatchSearch a "?" line is used up here;
// "quit" stays for the command loop.
int InputPoll();
