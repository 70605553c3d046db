// What a person reads at the console: the board, the help, the tables,
// and the perft split that both fronts print.
#pragma once

#include <span>

constexpr int MaxPerftDepth = 20;   // deepest "perft" the fronts take

// Prints the board diagram, move number and side to move.
void ShowBoard();
// Prints the help text: how moves are typed, the commands' lines, how to
// run the engine under a GUI.
void PrintHelp(std::span<const char* const> commandLines);
// Prints the moves to go of the 40-move control for each game length.
void PrintMovesToGoTable();
// Prints the moves of the game so far.
void PrintGameMoves();
// Prints the perft of the current position to depth, every promotion
// counted, split by root move ("e2e4: 20" a line), then a blank line and
// "Nodes searched: N", as engines print it.
void PrintPerft(int depth);
