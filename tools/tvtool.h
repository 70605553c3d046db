// Subcommands of the developer tool register themselves here.
#pragma once

using ToolCommand = int (*)(int argc, char** argv);

// Adds a subcommand; returns true so that it can initialise a static.
bool RegisterToolCommand(const char* name, const char* usage, ToolCommand run);

// Start-up shared by the subcommands: attack tables, keys and a small hash
// table, evaluation tables, the initial position.
void ToolInit();

// Sets the position from FEN text; prints one error line when it is refused.
bool ToolSetPosition(const char* fen);
