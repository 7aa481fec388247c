// SPDX-License-Identifier: MIT
// Runs a program between two pipes that this program feeds and drains, so
// that a test can make the program's standard input or output non-blocking,
// feed its input piece by piece with pauses, drain its output slowly, and
// check what it has written after each piece.
//
// Usage: nonblock_pipe [-i] [-o] [-b] [-f] [-p MS] [-t MS] [PIECE WANT]... -- PROGRAM [ARG...]
//
// The program's standard input is a pipe fed with the pieces in order, or,
// when no piece is given, with all of this program's standard input as one
// piece (with -b, one piece per byte: bytes a piece cannot hold, such as
// zero bytes, can be fed so one at a time). Its
// standard output is a pipe whose bytes are all copied to this program's
// standard output; its standard error is this program's.
//   -i     the program's end of its input pipe is non-blocking
//   -o     the program's end of its output pipe is non-blocking, and the
//          output is drained slowly: 4 KiB at a time, then a pause of 1 ms
//   -b     with no pieces given, feed standard input one byte per write
//   -f     each PIECE and WANT is the name of a file that holds its bytes
//          (for pieces too large for an argument)
//   -p MS  pause MS milliseconds before writing each piece (default 0); the
//          output is drained meanwhile
//   -t MS  wait at most MS milliseconds for each WANT (default 10000)
// After writing a piece this program waits until the program has written as
// many more bytes as WANT has, and checks that they are WANT. Once the
// pieces are written (or the program no longer reads), the input pipe is
// closed and the rest of the output is copied until its end.
//
// Exits with the program's status (128 plus the signal if a signal ended
// it), or 125 when a check fails, a wait times out, or anything fails here.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr int FAILURE_STATUS = 125;
constexpr std::size_t SLOW_READ = 4096;

struct Child {
    pid_t pid;
    int to;   // this program's end of the input pipe, or -1 once closed
    int from; // this program's end of the output pipe, or -1 at its end
    bool slow;
    std::string got; // all the output so far
};

long now_ms()
{
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return t.tv_sec * 1000 + t.tv_nsec / 1000000;
}

void sleep_ms(long ms)
{
    timespec t = {ms / 1000, (ms % 1000) * 1000000};
    while (nanosleep(&t, &t) != 0 && errno == EINTR) {
    }
}

bool write_out(const char* data, std::size_t size)
{
    while (size > 0) {
        ssize_t put = write(STDOUT_FILENO, data, size);
        if (put < 0 && errno == EINTR) {
            continue;
        }
        if (put <= 0) {
            std::perror("nonblock_pipe: cannot write the output");
            return false;
        }
        data += put;
        size -= static_cast<std::size_t>(put);
    }
    return true;
}

[[noreturn]] void give_up(Child* child)
{
    kill(child->pid, SIGKILL);
    waitpid(child->pid, nullptr, 0);
    std::exit(FAILURE_STATUS);
}

// Reads what the program has written, once; at the end of the output closes
// the pipe.
void drain_once(Child* child)
{
    char buffer[65536];
    std::size_t most = child->slow ? SLOW_READ : sizeof buffer;
    ssize_t got = read(child->from, buffer, most);
    if (got > 0) {
        child->got.append(buffer, static_cast<std::size_t>(got));
        if (!write_out(buffer, static_cast<std::size_t>(got))) {
            give_up(child);
        }
        if (child->slow) {
            sleep_ms(1);
        }
    } else if (got == 0) {
        close(child->from);
        child->from = -1;
    } else if (errno != EINTR && errno != EAGAIN) {
        std::perror("nonblock_pipe: cannot read the program's output");
        give_up(child);
    }
}

// Waits up to ms milliseconds (forever when negative) for output or for
// room in the input pipe when want_write; drains what came. Returns whether
// the input pipe has room.
bool wait_events(Child* child, long ms, bool want_write)
{
    pollfd fds[2] = {{child->from, POLLIN, 0}, {want_write ? child->to : -1, POLLOUT, 0}};
    int ready = poll(fds, 2, static_cast<int>(ms < 0 ? -1 : ms));
    if (ready < 0 && errno != EINTR) {
        std::perror("nonblock_pipe: poll");
        give_up(child);
    }
    if (ready > 0 && fds[0].revents != 0) {
        drain_once(child);
    }
    return ready > 0 && fds[1].revents != 0;
}

// Drains the output for ms milliseconds.
void pause_ms(Child* child, long ms)
{
    long end = now_ms() + ms;
    for (long left = ms; left > 0; left = end - now_ms()) {
        if (child->from < 0) {
            sleep_ms(left);
            return;
        }
        wait_events(child, left, false);
    }
}

// Writes the piece while draining the output. Returns false when the
// program no longer reads its input.
bool feed(Child* child, const std::string& piece)
{
    std::size_t fed = 0;
    while (fed < piece.size()) {
        if (!wait_events(child, -1, true)) {
            continue;
        }
        ssize_t put = write(child->to, piece.data() + fed, piece.size() - fed);
        if (put > 0) {
            fed += static_cast<std::size_t>(put);
        } else if (put < 0 && errno == EPIPE) {
            return false;
        } else if (put < 0 && errno != EINTR && errno != EAGAIN) {
            std::perror("nonblock_pipe: cannot write the program's input");
            give_up(child);
        }
    }
    return true;
}

// Shows bytes with control bytes and bytes above 126 escaped.
std::string shown(const std::string& text)
{
    std::string out;
    char hex[8];
    for (char c : text) {
        auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte > 0x7e || byte == '\\') {
            std::snprintf(hex, sizeof hex, "\\x%02x", byte);
            out += hex;
        } else {
            out += c;
        }
    }
    return out;
}

// Appends the bytes of the file at path to texts. Returns false, with a
// message, when it cannot be read.
bool read_file(const char* path, std::vector<std::string>* texts)
{
    std::FILE* file = std::fopen(path, "rb");
    if (file == nullptr) {
        std::perror(path);
        return false;
    }
    std::string text;
    char buffer[65536];
    std::size_t got;
    while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0) {
        text.append(buffer, got);
    }
    bool ok = std::ferror(file) == 0;
    std::fclose(file);
    if (!ok) {
        std::perror(path);
        return false;
    }
    texts->push_back(text);
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    bool nonblocking_input = false;
    bool nonblocking_output = false;
    bool bytewise = false;
    bool from_files = false;
    long pause = 0;
    long timeout = 10000;
    int at = 1;
    for (; at < argc && argv[at][0] == '-' && std::strcmp(argv[at], "--") != 0; at++) {
        if (std::strcmp(argv[at], "-i") == 0) {
            nonblocking_input = true;
        } else if (std::strcmp(argv[at], "-o") == 0) {
            nonblocking_output = true;
        } else if (std::strcmp(argv[at], "-b") == 0) {
            bytewise = true;
        } else if (std::strcmp(argv[at], "-f") == 0) {
            from_files = true;
        } else if ((std::strcmp(argv[at], "-p") == 0 || std::strcmp(argv[at], "-t") == 0) &&
                   at + 1 < argc) {
            (argv[at][1] == 'p' ? pause : timeout) = std::atol(argv[at + 1]);
            at++;
        } else {
            break;
        }
    }
    std::vector<std::string> pieces;
    std::vector<std::string> wants;
    for (; at + 1 < argc && std::strcmp(argv[at], "--") != 0; at += 2) {
        if (!from_files) {
            pieces.emplace_back(argv[at]);
            wants.emplace_back(argv[at + 1]);
        } else if (!read_file(argv[at], &pieces) || !read_file(argv[at + 1], &wants)) {
            return FAILURE_STATUS;
        }
    }
    if (at + 1 >= argc || std::strcmp(argv[at], "--") != 0) {
        std::fprintf(
            stderr,
            "usage: %s [-i] [-o] [-b] [-f] [-p MS] [-t MS] [PIECE WANT]... -- PROGRAM [ARG...]\n",
            argv[0]);
        return FAILURE_STATUS;
    }
    char** command = argv + at + 1;
    if (pieces.empty()) {
        std::string all;
        char buffer[65536];
        ssize_t got;
        while ((got = read(STDIN_FILENO, buffer, sizeof buffer)) != 0) {
            if (got < 0 && errno != EINTR) {
                std::perror("nonblock_pipe: cannot read the input");
                return FAILURE_STATUS;
            }
            if (got > 0) {
                all.append(buffer, static_cast<std::size_t>(got));
            }
        }
        if (!bytewise) {
            pieces.push_back(all);
        } else {
            for (char c : all) {
                pieces.emplace_back(1, c);
            }
        }
        wants.resize(pieces.size());
    }

    int in_pipe[2];
    int out_pipe[2];
    if (pipe(in_pipe) != 0 || pipe(out_pipe) != 0) {
        std::perror("nonblock_pipe: pipe");
        return FAILURE_STATUS;
    }
    // This program's ends are always non-blocking; the program's as asked.
    fcntl(in_pipe[1], F_SETFL, O_NONBLOCK);
    fcntl(out_pipe[0], F_SETFL, O_NONBLOCK);
    if ((nonblocking_input && fcntl(in_pipe[0], F_SETFL, O_NONBLOCK) != 0) ||
        (nonblocking_output && fcntl(out_pipe[1], F_SETFL, O_NONBLOCK) != 0)) {
        std::perror("nonblock_pipe: fcntl");
        return FAILURE_STATUS;
    }
    signal(SIGPIPE, SIG_IGN);
    pid_t pid = fork();
    if (pid < 0) {
        std::perror("nonblock_pipe: fork");
        return FAILURE_STATUS;
    }
    if (pid == 0) {
        signal(SIGPIPE, SIG_DFL);
        if (dup2(in_pipe[0], STDIN_FILENO) < 0 || dup2(out_pipe[1], STDOUT_FILENO) < 0) {
            _exit(FAILURE_STATUS);
        }
        close(in_pipe[0]);
        close(in_pipe[1]);
        close(out_pipe[0]);
        close(out_pipe[1]);
        execv(command[0], command);
        std::perror("nonblock_pipe: exec");
        _exit(FAILURE_STATUS);
    }
    close(in_pipe[0]);
    close(out_pipe[1]);
    Child child = {pid, in_pipe[1], out_pipe[0], nonblocking_output, {}};

    std::size_t checked = 0;
    for (std::size_t i = 0; i < pieces.size(); i++) {
        pause_ms(&child, pause);
        if (!feed(&child, pieces[i])) {
            break;
        }
        const std::string& want = wants[i];
        long end = now_ms() + timeout;
        while (child.got.size() < checked + want.size() && child.from >= 0 && now_ms() < end) {
            wait_events(&child, end - now_ms(), false);
        }
        std::string came = child.got.substr(checked, want.size());
        if (came != want) {
            std::fprintf(stderr, "nonblock_pipe: after piece %zu (\"%s\"), %s \"%s\", not \"%s\"\n",
                         i + 1, shown(pieces[i]).c_str(),
                         came.size() < want.size() ? "the output so far is" : "the output is",
                         shown(came).c_str(), shown(want).c_str());
            give_up(&child);
        }
        checked += want.size();
    }
    close(child.to);
    while (child.from >= 0) {
        wait_events(&child, -1, false);
    }
    int status;
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) {
            std::perror("nonblock_pipe: waitpid");
            return FAILURE_STATUS;
        }
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}
