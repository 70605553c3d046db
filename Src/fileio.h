// Whole-file writes for the learn file and saved games, and the line that
// names a file error.
#pragma once

#include <cstddef>

// Replaces the file at path by size bytes so that it always holds one whole
// version: the bytes go to a temporary file beside the file a symlink at
// path leads to, which then takes its place by a rename and keeps its mode.
// Where the temporary cannot be made (a directory the user cannot write)
// or the file has other hard links, or is no regular file, the file is
// written in place instead, after it has grown to its new size, so that a
// full disk or a size limit still leaves the old content whole. Each
// writer holds a lock on its temporary, so that temporaries left behind by
// killed runs (which nobody holds) are told apart and removed.
// A file the user may not write is refused as opening it would be.
// Returns 1, or 0 with errno telling why.
int WriteWholeFile(const char* path, const void* data, size_t size);

// Takes the lock that guards the file at path (a symlink followed) for the
// rest of the process: a lock file beside it named "." + its name +
// ".lock", open only to those who may write the file; in a directory the
// user cannot write, where the file is written in place, the file itself.
// Waits a second at most for a copy that is still writing. 0 held (or
// nothing there to guard), 2 held by another process, 1 not to be had
// (errno tells why).
int LockForSession(const char* path);

// Renames the file a symlink at path leads to (or path itself) to the same
// name with suffix appended, and writes the new name into keptAs. Returns
// 1, or 0 with errno telling why.
int KeepFileAs(const char* path, const char* suffix, char* keptAs, size_t size);

// Writes "# <path>: <the system's text for error>" as a line on standard
// error, the line that follows a file error's own message.
void ReportFileError(const char* path, int error);
