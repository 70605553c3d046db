// Standard input, read by hand from descriptor 0 into one buffer of waiting
// bytes: the command loop takes its lines from it, and a running search
// looks into it without blocking each time it reads the clock, so that "?",
// "quit" and the end of input reach the search while every other line waits
// its turn.
#include "input.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "signals.h"

namespace {

constexpr int BufferSize = 1 << 16;   // bytes read ahead of the command loop

char buffer[BufferSize];   // waiting input: the bytes from head to tail
int head = 0;              // first byte not yet taken
int tail = 0;              // end of the bytes read
int inputEnded = 0;        // 1 once a read found the end of input (or failed)
int dropping = 0;          // 1 while the rest of a refused line is thrown away
int watchMode = WatchOff;  // what InputPoll watches for

// The next newline at or after at, or -1.
int FindNewline(int at) {
    const void* found = memchr(buffer + at, '\n', size_t(tail - at));
    return found ? int(static_cast<const char*>(found) - buffer) : -1;
}

// Reads more input behind tail; with wait 0 only what is there already.
// 1 when something was read or the end of input found, else 0.
int ReadSome(int wait) {
    if (inputEnded) return 0;
    if (!wait) {
        pollfd fd = {0, POLLIN, 0};
        if (poll(&fd, 1, 0) <= 0) return 0;
    }
    if (tail == BufferSize && head > 0) {
        memmove(buffer, buffer + head, size_t(tail - head));
        tail -= head;
        head = 0;
    }
    if (tail == BufferSize) return 0;
    for (;;) {
        ssize_t got = ReadInput(0, buffer + tail, size_t(BufferSize - tail));
        if (got > 0) {
            tail += int(got);
            return 1;
        }
        if (got < 0 && errno == EINTR) {
            // SIGTERM or SIGHUP: the input ends here
            if (ShutdownRequested()) {
                inputEnded = 1;
                return 1;
            }
            if (wait) continue;
            return 0;
        }
        if (got < 0 && errno == EAGAIN) {
            // a descriptor left non-blocking by whoever started us
            if (!wait) return 0;
            pollfd fd = {0, POLLIN, 0};
            poll(&fd, 1, -1);
            continue;
        }
        inputEnded = 1;
        return 1;
    }
}

// Removes the bytes from..to-1 from the waiting input.
void Erase(int from, int to) {
    memmove(buffer + from, buffer + to, size_t(tail - to));
    tail -= to - from;
}

// Whether the text from..end-1 begins (after blanks and newlines) with the
// whole word word.
bool FirstTokenIs(int from, int end, const char* word) {
    while (from < end && (buffer[from] == ' ' || buffer[from] == '\n')) from++;
    size_t length = strlen(word);
    if (size_t(end - from) < length || memcmp(buffer + from, word, length) != 0) return false;
    int after = from + int(length);
    return after == end || buffer[after] == ' ' || buffer[after] == '\n';
}

bool HasToken(int from, int end) {
    for (int i = from; i < end; i++)
        if (buffer[i] != ' ' && buffer[i] != '\n') return true;
    return false;
}

// The verdict of InputPoll on the waiting input: 1 stop the search, 0 go
// on, -1 the first line is not complete yet.
int Judge() {
    int at = head;
    if (dropping) {
        int newline = FindNewline(at);
        if (newline < 0) return inputEnded ? 1 : -1;
        at = newline + 1;
    }
    while (at < tail) {
        int newline = FindNewline(at);
        int end = newline >= 0 ? newline : tail;
        if (newline < 0 && end - at <= InputLineChars && !inputEnded) return -1;
        int next = newline >= 0 ? newline + 1 : tail;
        // a line too long to be taken is refused later, like any other line
        if (end - at > InputLineChars) return watchMode == WatchAnalysis ? 1 : 0;
        if (!HasToken(at, end)) {
            at = next;
            continue;
        }
        if (watchMode == WatchAnalysis) {
            if (!FirstTokenIs(at, end, ".")) return 1;
            Erase(at, next);
            continue;
        }
        if (FirstTokenIs(at, end, "?")) {
            Erase(at, next);
            return 1;
        }
        return FirstTokenIs(at, end, "quit") ? 1 : 0;
    }
    return inputEnded ? 1 : -1;
}

// Copies the first InputLineChars characters at head into line.
void CopyRefused(char* line) {
    memcpy(line, buffer + head, InputLineChars);
    line[InputLineChars] = 0;
}

}  // namespace

int InputReadLine(char* line) {
    for (;;) {
        if (ShutdownRequested()) return InputEnd;
        int length = tail - head;
        int newline = FindNewline(head);
        if (dropping) {
            if (newline >= 0) {
                head = newline + 1;
                dropping = 0;
                continue;
            }
            head = tail = 0;
            if (inputEnded) dropping = 0;
        } else if (newline >= 0) {
            int chars = newline - head;
            if (chars > InputLineChars) {
                CopyRefused(line);
                head = newline + 1;
                return InputRefused;
            }
            memcpy(line, buffer + head, size_t(chars + 1));
            line[chars + 1] = 0;
            head = newline + 1;
            return InputLine;
        } else if (length > InputLineChars) {
            CopyRefused(line);
            head = tail = 0;
            dropping = 1;
            return InputRefused;
        } else if (inputEnded) {
            if (length == 0) return InputEnd;
            memcpy(line, buffer + head, size_t(length));
            line[length] = 0;
            head = tail = 0;
            return InputLine;
        }
        if (head == tail) head = tail = 0;
        ReadSome(1);
    }
}

int InputWaiting() {
    while (ReadSome(0)) {
    }
    int at = head;
    if (dropping) {
        int newline = FindNewline(at);
        if (newline < 0) return inputEnded;
        at = newline + 1;
    }
    return inputEnded || FindNewline(at) >= 0 || tail - at > InputLineChars;
}

void InputWatch(int mode) { watchMode = mode; }

int InputPoll() {
    if (watchMode == WatchOff) return 0;
    if (ShutdownRequested()) return 1;
    for (;;) {
        int verdict = Judge();
        if (verdict >= 0) return verdict;
        if (!ReadSome(0)) return 0;
    }
}
