// Whole-file writes and safe reads of the engine's files, the session lock
// of the learn file, and the line that names a file error.
#pragma once

#include <cstddef>
#include <cstdio>

// Error codes beside errno's own (which stay below 4096), for the
// refusals of the operations below.
constexpr int NotRegularFile = 4096;    // a FIFO, device or socket
constexpr int ThroughLink = 4097;       // a symlink, which is left alone
constexpr int LinkNotFollowed = 4098;   // a symlink the kernel's rule would not follow

// Replaces the file at path by size bytes so that it always holds one whole
// version: the bytes go to a temporary file beside the file a symlink at
// path leads to, which then takes its place by a rename and keeps its mode.
// Where the temporary cannot be made (a directory the user cannot write)
// or the file has other hard links, the file is written in place instead:
// the new version goes behind the old content with a trailer naming both,
// then to the front, and the file is cut to its length, so that a kill at
// any moment, a full disk or a size limit leaves one whole version, which
// OpenRegularFile reads; what a write cut short left is put right before
// the next one starts (a file the user cannot read is then refused). Anything but a regular file is refused
// (NotRegularFile, EISDIR), as is a symlink the kernel would not follow in
// a shared sticky directory (LinkNotFollowed). Each
// writer holds a lock on its temporary, so that temporaries left behind by
// killed runs (which nobody holds) are told apart and removed.
// A file the user may not write is refused as opening it would be.
// Returns 1, or 0 with errno telling why.
int WriteWholeFile(const char* path, const void* data, size_t size);

// Takes the lock that guards the learn file at path for the rest of the
// process, or until ReleaseSessionLock: a lock on the file itself (a
// symlink followed where WriteWholeFile would follow it, else 1 with
// LinkNotFollowed), so that every name of one file, hard links and
// symlinks alike, shares it; a missing file is made empty to hold it. No
// other file is made. Waits a second at most for a copy that is still
// writing. Once held, what killed runs left is put right: an in-place
// write cut short is finished or undone, so that the file is one whole
// version of its true size, and the user's own temporaries of the file
// that no writer holds are removed. 0 held (or nothing there to guard: no
// regular file, nor room to make one), 2 held by another process, 1 not to
// be had (errno tells why).
int LockForSession(const char* path);

// Gives the lock back; the file LockForSession made is removed again when
// it is still empty.
void ReleaseSessionLock();

// Renames the file at path to the first free one of the names with
// suffix appended, then ".1", ".2", ... after that, so that no file kept
// earlier is replaced, and writes the new name into keptAs. A symlink at
// path is left alone, link and file (ThroughLink): what it leads to may be
// anybody's. Returns 1, or 0 with errno telling why.
int KeepFileAs(const char* path, const char* suffix, char* keptAs, size_t size);

// Opens a file for reading when it is a regular file, without waiting on
// a FIFO or acting on a device: 0 with errno EISDIR for a directory and
// NotRegularFile for anything else that is not a regular file. A file
// whose in-place write was cut short reads as the version it holds whole,
// read where it lies in the file.
std::FILE* OpenRegularFile(const char* path);

// The text of an error of these operations: the system's text, or the
// meaning of the codes above.
const char* FileErrorText(int error);

// Writes "# <path>: <the system's text for error>" as a line on standard
// error, the line that follows a file error's own message.
void ReportFileError(const char* path, int error);

// A file error's own message (format, filled with the path where it names
// one) on standard error, then the line of ReportFileError.
void ReportFileFailure(const char* format, const char* path, int error);
