// Saved games: the record's byte image, written whole and checked in full
// when read back.
#pragma once

extern char SaveGameName[1024];   // file of the last successful save or load

// Writes the record (its redo moves kept) as the file's one whole new
// version; a save that fails leaves the old file as it was.
void SaveGame(const char* name);
// Reads a saved game, checks it and makes it the game; a file that cannot be
// read or does not check leaves the game as it was.
void LoadGame(const char* name);
