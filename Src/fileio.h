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
// full disk or a size limit still leaves the old content whole. Writers
// exclude each other by a lock on the directory held for the write, and
// temporaries left behind by killed runs are removed under that lock.
// A file the user may not write is refused as opening it would be.
// Returns 1, or 0 with errno telling why.
int WriteWholeFile(const char* path, const void* data, size_t size);

// Renames the file a symlink at path leads to (or path itself) to the same
// name with suffix appended, and writes the new name into keptAs. Returns
// 1, or 0 with errno telling why.
int KeepFileAs(const char* path, const char* suffix, char* keptAs, size_t size);

// Writes "# <path>: <the system's text for error>" as a line on standard
// error, the line that follows a file error's own message.
void ReportFileError(const char* path, int error);

// A file error's own message (format, filled with the path where it names
// one) on standard error, then the line of ReportFileError.
void ReportFileFailure(const char* format, const char* path, int error);
