// SIGTERM, SIGHUP, SIGINT (a console's Ctrl-C) and SIGQUIT end a session
// as "quit" does, learning written: the handler only notes the request,
// and the command loop and a running search, which look at the input, see
// it there and shut down through the normal path.
#pragma once

#include <sys/types.h>

#include <cstddef>

// Catches SIGTERM, SIGHUP, SIGINT and SIGQUIT for the rest of the process
// (SIGINT and SIGQUIT only when they are not ignored from the start),
// without restarting an interrupted call, so that a blocked read returns.
void CatchShutdownSignals();
// 1 once one of those arrived.
int ShutdownRequested();
// read(2) of fd that waits for input only while no shutdown is requested:
// -1 with errno EINTR once one is, also for a signal that came just
// before the wait began. While it waits it watches outFd (-1: none), the
// output the session answers on: -1 with errno EPIPE once that output's
// reader is gone and no input waits.
ssize_t ReadInput(int fd, int outFd, void* buffer, size_t size);
