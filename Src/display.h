// What a person reads at the console: the board, the help, the tables.
#pragma once

// Prints the board diagram, move number and side to move.
void ShowBoard();
// Prints the help text.
void PrintHelp();
// Prints the moves to go of the 40-move control for each game length.
void PrintMovesToGoTable();
// Prints the moves of the game so far.
void PrintGameMoves();
