// The game's board under the short names the session's modules use: the
// fronts, the game record (gameRecord, beside this board), the FEN setup,
// the saved games and the book reader work on this board only. The search
// never includes this header; it works on a board of its own.
#pragma once

#include "genmov.h"
#include "utils.h"

inline Position& pos = gameBoard.pos;
inline BoardSets& boardSets = gameBoard.boardSets;
inline int& ply = gameBoard.ply;
inline Move (&moveStack)[MoveStackSize] = gameBoard.moveStack;
inline int (&plyStart)[MaxPly + 1] = gameBoard.plyStart;
