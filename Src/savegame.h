// Saved games: a file record of their own, converted from and to the board
// and game record, written whole and checked in full when read back.
#pragma once

#include <cstddef>
#include <string>

struct Position;
struct GameRecord;

// The size of a saved-game file.
constexpr size_t SavedGameBytes = 17176;

extern char SaveGameName[1024];   // file of the last successful save or load

// Writes the game board and its record (the redo moves kept) as the
// file's one whole new version; a save that fails leaves the old file as it was.
void SaveGame(const char* name);
// Reads a saved game, checks it and makes it the game; a file that cannot be
// read or does not check leaves the game as it was.
void LoadGame(const char* name);
// The bytes a save writes for the board p and the game record g beside it.
std::string SavedGameImage(const Position& p, const GameRecord& g);
// The board and game record (its redo moves and scores; nothing set aside)
// that the first SavedGameBytes of bytes hold, unchecked; false when there
// are fewer.
bool SavedGameToGame(const void* bytes, size_t size, Position& p, GameRecord& g);
