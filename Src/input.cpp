// Line input read by hand from one descriptor into a buffer of waiting
// bytes, so that a running search can look at what waits without blocking
// while every line still reaches the command loop in order.
#include "input.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "signals.h"

namespace {

// The next newline at or after at, or -1.
int FindNewline(const LineReader& r, int at) {
    const void* found = memchr(r.buffer + at, '\n', size_t(r.tail - at));
    return found ? int(static_cast<const char*>(found) - r.buffer) : -1;
}

// Reads more input behind tail; with wait 0 only what is there already.
// 1 when something was read or the end of input found, else 0.
int ReadSome(LineReader& r, int wait) {
    if (r.ended) return 0;
    if (!wait) {
        pollfd fd = {r.fd, POLLIN, 0};
        if (poll(&fd, 1, 0) <= 0) return 0;
    }
    if (r.tail == InputBufferSize && r.head > 0) {
        memmove(r.buffer, r.buffer + r.head, size_t(r.tail - r.head));
        r.tail -= r.head;
        r.head = 0;
    }
    if (r.tail == InputBufferSize) return 0;
    for (;;) {
        ssize_t got = ReadInput(r.fd, r.buffer + r.tail, size_t(InputBufferSize - r.tail));
        if (got > 0) {
            r.tail += int(got);
            return 1;
        }
        if (got < 0 && errno == EINTR) {
            // a shutdown signal: the input ends here
            if (ShutdownRequested()) {
                r.ended = 1;
                return 1;
            }
            if (wait) continue;
            return 0;
        }
        if (got < 0 && errno == EAGAIN) {
            // a descriptor left non-blocking by whoever started us
            if (!wait) return 0;
            pollfd fd = {r.fd, POLLIN, 0};
            poll(&fd, 1, -1);
            continue;
        }
        r.ended = 1;
        return 1;
    }
}

// Removes the bytes from..to-1 from the waiting input.
void Erase(LineReader& r, int from, int to) {
    memmove(r.buffer + from, r.buffer + to, size_t(r.tail - to));
    r.tail -= to - from;
}

bool HasToken(const LineReader& r, int from, int end) {
    for (int i = from; i < end; i++)
        if (r.buffer[i] != ' ' && r.buffer[i] != '\n' && r.buffer[i] != '\t' && r.buffer[i] != '\r') return true;
    return false;
}

// The verdict of InputPoll on the waiting input: 1 stop the search, 0 go
// on, -1 a line to judge is not complete yet. The end of input stops it
// only when no line looked past waits for the command loop.
int Judge(LineReader& r, LineJudge judge) {
    int at = r.head;
    int passed = 0;
    if (r.dropping) {
        int newline = FindNewline(r, at);
        if (newline < 0) return r.ended ? 1 : -1;
        at = newline + 1;
    }
    while (at < r.tail) {
        int newline = FindNewline(r, at);
        int end = newline >= 0 ? newline : r.tail;
        if (newline < 0 && end - at <= InputLineChars && !r.ended) return -1;
        int next = newline >= 0 ? newline + 1 : r.tail;
        if (!HasToken(r, at, end)) {
            at = next;
            continue;
        }
        switch (judge(r.buffer + at, end - at)) {
        case LineStop:
            return 1;
        case LineTake:
            Erase(r, at, next);
            return 1;
        case LineDrop:
            Erase(r, at, next);
            continue;
        case LinePass:
            passed = 1;
            at = next;
            continue;
        default:
            return 0;
        }
    }
    if (r.ended) return passed ? 0 : 1;
    return -1;
}

// Copies the first limit characters at head into line.
void CopyRefused(const LineReader& r, char* line, int limit) {
    memcpy(line, r.buffer + r.head, size_t(limit));
    line[limit] = 0;
}

}  // namespace

int InputReadLine(LineReader& r, char* line) { return InputReadLongLine(r, line, InputLineChars); }

int InputReadLongLine(LineReader& r, char* line, int limit) {
    for (;;) {
        if (ShutdownRequested()) return InputEnd;
        int length = r.tail - r.head;
        int newline = FindNewline(r, r.head);
        if (r.dropping) {
            if (newline >= 0) {
                r.head = newline + 1;
                r.dropping = 0;
                continue;
            }
            r.head = r.tail = 0;
            if (r.ended) r.dropping = 0;
        } else if (newline >= 0) {
            int chars = newline - r.head;
            if (chars > limit) {
                CopyRefused(r, line, limit);
                r.head = newline + 1;
                return InputRefused;
            }
            memcpy(line, r.buffer + r.head, size_t(chars + 1));
            line[chars + 1] = 0;
            r.head = newline + 1;
            return InputLine;
        } else if (length > limit) {
            CopyRefused(r, line, limit);
            r.head = r.tail = 0;
            r.dropping = 1;
            return InputRefused;
        } else if (r.ended) {
            if (length == 0) return InputEnd;
            memcpy(line, r.buffer + r.head, size_t(length));
            line[length] = 0;
            r.head = r.tail = 0;
            return InputLine;
        }
        if (r.head == r.tail) r.head = r.tail = 0;
        ReadSome(r, 1);
    }
}

int InputWaiting(LineReader& r) {
    while (ReadSome(r, 0)) {
    }
    int at = r.head;
    if (r.dropping) {
        int newline = FindNewline(r, at);
        if (newline < 0) return r.ended;
        at = newline + 1;
    }
    return r.ended || FindNewline(r, at) >= 0 || r.tail - at > InputLineChars;
}

int InputPoll(LineReader& r, LineJudge judge) {
    if (ShutdownRequested()) return 1;
    for (;;) {
        int verdict = Judge(r, judge);
        if (verdict >= 0) return verdict;
        if (!ReadSome(r, 0)) return 0;
    }
}
