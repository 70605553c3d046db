// Line input read by hand from one descriptor into a queue of waiting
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

// The descriptor of the watched output, or -1.
int OutFd(const LineReader& r) { return r.out ? fileno(r.out) : -1; }

// Notes that the session's output is gone, once, with a line for whoever
// still reads standard error.
void NoteOutputGone(LineReader& r) {
    if (r.outputGone) return;
    r.outputGone = 1;
    fputs("# warning: the reader of the output is gone: the session ends\n", stderr);
}

// Moves the waiting bytes to the front of the buffer.
void Compact(LineReader& r) {
    if (r.head == 0) return;
    memmove(r.buffer, r.buffer + r.head, size_t(r.tail - r.head));
    r.tail -= r.head;
    r.judged = r.judged > r.head ? r.judged - r.head : 0;
    r.head = 0;
}

// Reads more input behind tail; with wait 0 only what is there already,
// looking at the output too. 1 when something was read or the end of
// input found, else 0.
int ReadSome(LineReader& r, int wait) {
    if (!wait) {
        // one look at both: input waiting, and the output's reader still there
        pollfd fds[2] = {{r.ended ? -1 : r.fd, POLLIN, 0}, {OutFd(r), 0, 0}};
        if (poll(fds, 2, 0) < 0) return 0;
        if ((fds[1].revents & (POLLERR | POLLHUP)) || (r.out && ferror(r.out))) NoteOutputGone(r);
        if (!(fds[0].revents & (POLLIN | POLLHUP | POLLERR))) return 0;
    }
    if (r.ended) return 0;
    if (r.tail == InputBufferSize) Compact(r);
    if (r.tail == InputBufferSize) return 0;
    for (;;) {
        ssize_t got = ReadInput(r.fd, wait ? OutFd(r) : -1, r.buffer + r.tail, size_t(InputBufferSize - r.tail));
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
        if (got < 0 && errno == EPIPE) {
            // the output's reader went away while the loop waited
            NoteOutputGone(r);
            r.ended = 1;
            return 1;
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

// Makes the line at from..to-1 (its newline excluded) used up, where it
// stands: NUL bytes, which no line of the loop begins with. A line still
// arriving (no newline yet) is cut off the queue instead.
void UseUp(LineReader& r, int from, int to, bool complete) {
    if (complete) {
        memset(r.buffer + from, 0, size_t(to - from));
        return;
    }
    r.tail = from;
}

bool HasToken(const LineReader& r, int from, int end) {
    if (from < end && r.buffer[from] == 0) return false;   // used up
    for (int i = from; i < end; i++)
        if (r.buffer[i] != ' ' && r.buffer[i] != '\n' && r.buffer[i] != '\t' && r.buffer[i] != '\r') return true;
    return false;
}

// The verdict of InputPoll on the waiting input: 1 stop the search, 0 go
// on, -1 a line to judge is not complete yet. Lines looked past are not
// judged again until the loop takes a line. The end of input stops the
// search only when no line looked past waits for the command loop.
int Judge(LineReader& r, LineJudge judge) {
    int at = r.judged > r.head ? r.judged : r.head;
    if (r.dropping && at == r.head) {
        int newline = FindNewline(r, at);
        if (newline < 0) return r.ended ? 1 : -1;
        at = newline + 1;
        r.judged = at;
    }
    while (at < r.tail) {
        int newline = FindNewline(r, at);
        int end = newline >= 0 ? newline : r.tail;
        if (newline < 0 && end - at <= InputLineChars && !r.ended) return -1;
        int next = newline >= 0 ? newline + 1 : r.tail;
        // a line that may still grow is judged again when more of it came
        const bool complete = newline >= 0 || r.ended;
        if (!HasToken(r, at, end)) {
            at = next;
            if (complete) r.judged = at;
            continue;
        }
        switch (judge(r.buffer + at, end - at)) {
        case LineStop:
            return 1;
        case LineTake:
            UseUp(r, at, end, complete);
            if (complete) r.judged = next;
            return 1;
        case LineDrop:
            UseUp(r, at, end, complete);
            if (!complete) return -1;
            at = next;
            r.judged = at;
            continue;
        case LinePass:
            r.passed = 1;
            at = next;
            if (complete) r.judged = at;
            continue;
        default:
            return 0;
        }
    }
    if (r.ended) return r.passed ? 0 : 1;
    return -1;
}

// Copies the first limit characters at head into line.
void CopyRefused(const LineReader& r, char* line, int limit) {
    memcpy(line, r.buffer + r.head, size_t(limit));
    line[limit] = 0;
}

// A line handed to the loop: what was judged is for the next search anew.
int Taken(LineReader& r, int what) {
    r.judged = 0;
    r.passed = 0;
    r.full = 0;
    return what;
}

}  // namespace

int InputReadLine(LineReader& r, char* line) { return InputReadLongLine(r, line, InputLineChars); }

int InputReadLongLine(LineReader& r, char* line, int limit) {
    for (;;) {
        if (ShutdownRequested() || r.outputGone) return InputEnd;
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
        } else if (length > 0 && r.buffer[r.head] == 0 && (newline >= 0 || r.ended)) {
            // used up by a poll
            r.head = newline >= 0 ? newline + 1 : r.tail;
            continue;
        } else if (newline >= 0) {
            int chars = newline - r.head;
            if (chars > limit) {
                CopyRefused(r, line, limit);
                r.head = newline + 1;
                return Taken(r, InputRefused);
            }
            memcpy(line, r.buffer + r.head, size_t(chars + 1));
            line[chars + 1] = 0;
            r.head = newline + 1;
            return Taken(r, InputLine);
        } else if (length > limit) {
            CopyRefused(r, line, limit);
            r.head = r.tail = 0;
            r.dropping = 1;
            return Taken(r, InputRefused);
        } else if (r.ended) {
            if (length == 0) return InputEnd;
            memcpy(line, r.buffer + r.head, size_t(length));
            line[length] = 0;
            r.head = r.tail = 0;
            return Taken(r, InputLine);
        }
        if (r.head == r.tail) r.head = r.tail = r.judged = 0;
        ReadSome(r, 1);
    }
}

int InputWaiting(LineReader& r) {
    while (ReadSome(r, 0)) {
    }
    if (r.outputGone) return 1;
    int at = r.head;
    if (r.dropping) {
        int newline = FindNewline(r, at);
        if (newline < 0) return r.ended;
        at = newline + 1;
    }
    // lines used up by a poll are no lines
    for (int newline = FindNewline(r, at); at < r.tail && r.buffer[at] == 0 && newline >= 0;
         newline = FindNewline(r, at))
        at = newline + 1;
    return r.ended || FindNewline(r, at) >= 0 || r.tail - at > InputLineChars;
}

int InputPoll(LineReader& r, LineJudge judge) {
    if (ShutdownRequested()) return 1;
    while (ReadSome(r, 0)) {
    }
    if (r.outputGone) return 1;
    const int verdict = Judge(r, judge);
    if (verdict >= 0) return verdict;
    // a queue full of lines looked past: the search ends so that the loop
    // takes them, and reading goes on
    if (r.head == 0 && r.tail == InputBufferSize) {
        if (!r.full)
            fprintf(stderr, "# warning: more than %d MiB of input wait during the search: it stops to take them\n",
                    InputBufferSize >> 20);
        r.full = 1;
        return 1;
    }
    return 0;
}
