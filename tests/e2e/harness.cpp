// Process driver for the end-to-end tests: fork/exec with pipes and poll.
#include "harness.h"

#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

extern char** environ;

// LeakSanitizer's check at exit stops the process's threads through a helper
// task, which would be born inside the PID namespace the engines run in and
// could never reach them: the sanitizer build would spin for ever at the end
// of every test. The driver's own leaks are not under test; the engine, a
// binary of its own, keeps its check.
extern "C" const char* __lsan_default_options() { return "detect_leaks=0"; }

namespace e2e {

const char* const DefaultConfig =
    "# test configuration\n"
    "hash size=\"32\"\n"
    "play style=\"attack mid\"\n"
    "book move=\"auto\"\n"
    "learn file write=\"enable\"\n";

const char* const DefaultBook =
    "# a small opening book\n"
    "e2e4 e7e5 g1f3 b8c6 f1b5\n"
    "e2e4 c7c5 g1f3 d7d6\n"
    "d2d4 d7d5 c2c4 e7e6\n";

namespace {

const bool ignoreSigpipe = [] {
    signal(SIGPIPE, SIG_IGN);
    return true;
}();

using Clock = std::chrono::steady_clock;

bool WriteText(const char* path, const std::string& text) {
    int fd = open(path, O_WRONLY);
    if (fd < 0) return false;
    bool ok = write(fd, text.data(), text.size()) == ssize_t(text.size());
    close(fd);
    return ok;
}

// Moves the engines this process starts into a PID namespace of their own,
// with a /proc that shows only that namespace. The first child forked after
// unshare is the namespace's init: it mounts /proc, reaps, and takes the
// namespace down when this process dies, so that no engine of a test that
// crashed or was killed outlives it. Later forks of this process land in
// the namespace as ordinary children of it. Returns false where the system
// allows no namespace (no rights, no user namespaces): engines then run
// beside every other process, and a dead test may leave some behind.
bool EnterPrivateProcessList() {
    uid_t uid = geteuid();
    gid_t gid = getegid();
    int flags = CLONE_NEWPID | CLONE_NEWNS;
    if (uid != 0) flags |= CLONE_NEWUSER;
    if (unshare(flags) != 0) return false;
    if (uid != 0) {
        WriteText("/proc/self/setgroups", "deny");
        if (!WriteText("/proc/self/uid_map", std::to_string(uid) + " " + std::to_string(uid) + " 1\n") ||
            !WriteText("/proc/self/gid_map", std::to_string(gid) + " " + std::to_string(gid) + " 1\n"))
            return false;
    }
    if (mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return false;
    int ready[2];
    if (pipe(ready) != 0) return false;
    pid_t init = fork();
    if (init < 0) return false;
    if (init == 0) {
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        close(ready[0]);
        char mounted = mount("proc", "/proc", "proc", MS_NOSUID | MS_NODEV | MS_NOEXEC, nullptr) == 0 ? 1 : 0;
        if (write(ready[1], &mounted, 1) != 1) _exit(1);
        close(ready[1]);
        for (;;)
            if (wait(nullptr) < 0 && errno == ECHILD) pause();
    }
    close(ready[1]);
    char mounted = 0;
    bool ok = read(ready[0], &mounted, 1) == 1 && mounted == 1;
    close(ready[0]);
    return ok;
}

bool HasPrivateProcessList() {
    static const bool entered = EnterPrivateProcessList();
    return entered;
}

int MillisecondsLeft(Clock::time_point deadline) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left < 0 ? 0 : int(left);
}

// Reads what is there on the open pipes, waiting at most waitMs.
// Returns false once both pipes are closed.
bool Pump(Engine& engine, int waitMs) {
    pollfd fds[2];
    int count = 0;
    if (engine.out >= 0) fds[count++] = {engine.out, POLLIN, 0};
    if (engine.err >= 0) fds[count++] = {engine.err, POLLIN, 0};
    if (count == 0) return false;
    int ready = poll(fds, nfds_t(count), waitMs);
    if (ready <= 0) return true;
    for (int i = 0; i < count; i++) {
        if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
        char buffer[65536];
        ssize_t got = read(fds[i].fd, buffer, sizeof buffer);
        bool isOut = fds[i].fd == engine.out;
        if (got > 0) {
            (isOut ? engine.outText : engine.errText).append(buffer, size_t(got));
        } else if (got == 0 || (errno != EINTR && errno != EAGAIN)) {
            close(fds[i].fd);
            (isOut ? engine.out : engine.err) = -1;
        }
    }
    return engine.out >= 0 || engine.err >= 0;
}

}  // namespace

std::string MakeEngineDir(const char* config, const char* book) {
    char pattern[] = "/tmp/tve2e.XXXXXX";
    if (!mkdtemp(pattern)) throw std::runtime_error("mkdtemp failed");
    std::string dir = pattern;
    if (symlink(TV_ENGINE, (dir + "/tolvarn").c_str()) != 0) throw std::runtime_error("symlink failed");
    if (config) WriteFile(dir + "/tolvarn.cfg", config);
    if (book) WriteFile(dir + "/tolvarn.bk", book);
    return dir;
}

void RemoveDir(const std::string& dir) {
    std::error_code ignored;
    if (dir.rfind("/tmp/tve2e.", 0) == 0) std::filesystem::remove_all(dir, ignored);
}

void WriteFile(const std::string& path, const std::string& bytes) {
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(bytes.data(), std::streamsize(bytes.size()));
}

std::string ReadFile(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

bool FileExists(const std::string& path) { return std::filesystem::exists(path); }

void StartEngine(Engine& engine, const std::string& dir, const std::string& startPath,
                 const std::vector<std::string>& extraEnv) {
    HasPrivateProcessList();
    int in[2], out[2], err[2];
    if (pipe(in) || pipe(out) || pipe(err)) throw std::runtime_error("pipe failed");
    std::string program = dir + "/tolvarn";
    std::string argv0 = startPath.empty() ? program : startPath;
    std::vector<std::string> env;
    for (char** e = environ; *e; e++) env.push_back(*e);
    for (const auto& e : extraEnv) env.push_back(e);
    pid_t pid = fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    if (pid == 0) {
        dup2(in[0], 0);
        dup2(out[1], 1);
        dup2(err[1], 2);
        for (int fd : {in[0], in[1], out[0], out[1], err[0], err[1]}) close(fd);
        if (chdir(dir.c_str()) != 0) _exit(126);
        // Ctrl-C and Ctrl-\ as a shell in the foreground leaves them, whatever
        // the test runner was started with
        signal(SIGINT, SIG_DFL);
        signal(SIGQUIT, SIG_DFL);
        std::vector<char*> envp;
        for (auto& e : env) envp.push_back(e.data());
        envp.push_back(nullptr);
        char* args[] = {argv0.data(), nullptr};
        execve(program.c_str(), args, envp.data());
        _exit(127);
    }
    close(in[0]);
    close(out[1]);
    close(err[1]);
    engine.pid = pid;
    engine.in = in[1];
    engine.out = out[0];
    engine.err = err[0];
    engine.outText.clear();
    engine.errText.clear();
}

void Send(Engine& engine, const std::string& text) {
    size_t done = 0;
    while (done < text.size() && engine.in >= 0) {
        ssize_t wrote = write(engine.in, text.data() + done, text.size() - done);
        if (wrote < 0) {
            if (errno == EINTR) continue;
            break;  // the engine has gone
        }
        done += size_t(wrote);
    }
}

bool WaitForOutput(Engine& engine, const std::string& needle, int timeoutSeconds) {
    auto deadline = Clock::now() + std::chrono::seconds(timeoutSeconds);
    while (engine.outText.find(needle) == std::string::npos) {
        if (MillisecondsLeft(deadline) == 0) return false;
        if (!Pump(engine, MillisecondsLeft(deadline))) return engine.outText.find(needle) != std::string::npos;
    }
    return true;
}

void ReadFor(Engine& engine, int waitMs) {
    auto deadline = Clock::now() + std::chrono::milliseconds(waitMs);
    while (MillisecondsLeft(deadline) > 0 && Pump(engine, MillisecondsLeft(deadline))) {
    }
}

Outcome Finish(Engine& engine, int timeoutSeconds) {
    Outcome outcome;
    if (engine.in >= 0) close(engine.in);
    engine.in = -1;
    auto deadline = Clock::now() + std::chrono::seconds(timeoutSeconds);
    while (Pump(engine, MillisecondsLeft(deadline) > 100 ? 100 : MillisecondsLeft(deadline))) {
        if (MillisecondsLeft(deadline) == 0) {
            outcome.timedOut = true;
            kill(engine.pid, SIGKILL);
            break;
        }
    }
    int status = 0;
    while (waitpid(engine.pid, &status, 0) < 0 && errno == EINTR) {
    }
    for (int* fd : {&engine.out, &engine.err})
        if (*fd >= 0) close(*fd), *fd = -1;
    outcome.status = WIFEXITED(status) && !outcome.timedOut ? WEXITSTATUS(status) : -1;
    outcome.out = engine.outText;
    outcome.err = engine.errText;
    return outcome;
}

Outcome RunEngine(const std::string& dir, const std::string& input, int timeoutSeconds, const std::string& startPath) {
    Engine engine;
    StartEngine(engine, dir, startPath);
    Send(engine, input);
    return Finish(engine, timeoutSeconds);
}

std::string Replies(const std::string& out) {
    const std::string prompt = "# move: ? \n";
    size_t at = out.find(prompt);
    return at == std::string::npos ? "<no prompt>" : out.substr(at + prompt.size());
}

int MovesPlayed(const std::string& out) {
    int count = 0;
    for (const std::string& l : Lines(out)) count += l.rfind("move ", 0) == 0;
    return count;
}

const char* const SearchConfig =
    "hash size=\"32\"\n"
    "play style=\"attack mid\"\n"
    "book move=\"off\"\n"
    "learn file write=\"enable\"\n";

std::string Capture(const std::string& command) {
    std::string text;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return text;
    char buffer[4096];
    size_t got;
    while ((got = fread(buffer, 1, sizeof buffer, pipe)) > 0) text.append(buffer, got);
    pclose(pipe);
    return text;
}

std::string ToolTotal(int depth) {
    std::string out = Capture(std::string(TV_TOOL) + " bench " + std::to_string(depth));
    const size_t at = out.find("\nbench: nodes ");
    if (at == std::string::npos) return "tvtool bench printed no total";
    return std::to_string(std::stoull(out.substr(at + 14)));
}

bool WaitForExit(Engine& engine, int timeoutMs, int* status) {
    for (int waited = 0; waited <= timeoutMs; waited += 10) {
        if (waitpid(engine.pid, status, WNOHANG) == engine.pid) return true;
        // its output read meanwhile, so that a full pipe cannot hold it; a
        // pipe already closed does not wait
        ReadFor(engine, 10);
        if (engine.out < 0 && engine.err < 0) usleep(10 * 1000);
    }
    kill(engine.pid, SIGKILL);
    waitpid(engine.pid, status, 0);
    return false;
}

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::string line;
    std::istringstream stream(text);
    while (std::getline(stream, line)) lines.push_back(line);
    return lines;
}

int CountOf(const std::string& text, const std::string& needle) {
    int count = 0;
    for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + needle.size())) count++;
    return count;
}

}  // namespace e2e
