// The console and xboard (CECP) front.
#pragma once

#include <string>
#include <vector>

#include "input.h"

// Carries out one input line of the console or xboard session; 1 when it
// asks to quit.
int RunCommand(const char* line);
// The words of the command table, in its order (the move entry left out).
std::vector<std::string> CommandWords();
// The session: got and line are the first line as InputReadLine gave it,
// then the lines that follow, until "quit" or the end of input. A search
// looks at the input as it reads its clock; in analysis the position is
// searched again whenever a command came and no line waits. A line too long
// for the buffer is refused whole, with its first word.
void CecpSession(LineReader& reader, int got, char* line);
