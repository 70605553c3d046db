// SIGTERM, SIGHUP, SIGINT and SIGQUIT end a session as "quit" does.
#include "signals.h"

#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>

namespace {

volatile sig_atomic_t shutdownRequested = 0;   // set by the handler, never cleared

void NoteShutdown(int) { shutdownRequested = 1; }

sigset_t ShutdownSignals() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGHUP);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGQUIT);
    return set;
}

}  // namespace

void CatchShutdownSignals() {
    struct sigaction action{};
    action.sa_handler = NoteShutdown;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;  // no SA_RESTART: a blocked read returns EINTR
    // the same set ReadInput blocks
    const sigset_t set = ShutdownSignals();
    for (int signal = 1; signal < NSIG; signal++) {
        if (sigismember(&set, signal) != 1) continue;
        // a Ctrl-C or Ctrl-\ its starter chose to ignore (a job started in
        // the background) stays ignored
        struct sigaction before{};
        sigaction(signal, nullptr, &before);
        if ((signal == SIGINT || signal == SIGQUIT) && before.sa_handler == SIG_IGN) continue;
        sigaction(signal, &action, nullptr);
    }
}

int ShutdownRequested() { return shutdownRequested ? 1 : 0; }

ssize_t ReadInput(int fd, int outFd, void* buffer, size_t size) {
    // the signals stay blocked from the look at the flag until ppoll waits
    // with them open, so that none can slip in between and go unseen
    const sigset_t block = ShutdownSignals();
    sigset_t open;
    sigprocmask(SIG_BLOCK, &block, &open);
    int ready = 0;
    pollfd wait[2] = {{fd, POLLIN, 0}, {outFd, 0, 0}};   // a negative descriptor is not watched
    if (shutdownRequested) {
        ready = -1;
        errno = EINTR;
    } else {
        ready = ppoll(wait, 2, nullptr, &open);
    }
    const int error = errno;
    sigprocmask(SIG_SETMASK, &open, nullptr);
    if (ready < 0) {
        errno = error;
        return -1;
    }
    if (!(wait[0].revents & (POLLIN | POLLHUP | POLLERR)) && (wait[1].revents & (POLLERR | POLLHUP))) {
        errno = EPIPE;
        return -1;
    }
    return read(fd, buffer, size);
}
