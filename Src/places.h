// The engine's file places and the start and end of a session: the data
// directory of the configuration and book, the write directory of the learn
// file and the saves.
#pragma once

#include <sys/types.h>

extern char programDir[1024];     // directory of the executable, with separator

// Sets programDir from the start path; 0 when the path does not fit.
int SetProgramDir(const char* startPath);
// dir + name in one of eight rotating buffers.
char* MakeFilePath(const char* dir, const char* name);
// Start-up: the banner and its warnings, the configuration (fatal when
// missing), the tables, the position, the learn file or else the book
// (fatal when missing), the default save name and the two prompt lines.
// A fatal error ends the process with status 1.
void StartUp();
// Whether the learn file is to be written ("learn file write" not
// "disable"), as the configuration or the UCI option Learn set it.
bool LearningOn();
// The engine's own file that is the file of device dev and inode ino ("the
// engine's configuration", its book or its learn file), or nullptr.
const char* EngineFileOf(dev_t dev, ino_t ino);
// Writes the learn file unless another copy holds it, writing is disabled or a
// damaged learn file could not be kept; a failed write ends the process
// with status 1.
void ShutDown();
