// Command loop with start-up and shutdown, the engine's turn, xboard replies,
// save and load, the board display and file names.
#pragma once

#include <cstdint>

#include "timer.h"

extern char programDir[1024];     // directory of the executable, with separator
extern int forceMode;             // 1: user moves are only recorded
extern int64_t timePerMove;       // budget of one engine move, 1/100 s
extern TimeControl timeControl;   // the last "level"; known 0 until one comes
extern char SaveGameName[1024];

// Start-up, the command loop, shutdown.
void CommandLoop();
// Carries out one input line of the command loop; 1 when it asks to quit.
int RunCommand(const char* line);
// Prints the board diagram, move number and side to move.
void ShowBoard();
// Full moves begun after gameTop half-moves.
int MoveNumber(int gameTop);
// dir + name in one of eight rotating buffers.
char* MakeFilePath(const char* dir, const char* name);
// The engine's turn: search, record, show and announce the move.
void EngineMove(int fromGo);
// Length of the falling-score streak ending at scores[index].
int ResignCheck(int index, int threshold);
// Sets programDir from the start path; 0 when the path does not fit.
int SetProgramDir(const char* startPath);
