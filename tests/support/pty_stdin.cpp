// SPDX-License-Identifier: MIT
// Runs a program with a standard input that delivers some bytes and then
// fails: the master side of a pseudo-terminal whose other side has written
// the bytes and closed, which reads back the bytes and then gives EIO.
//
// Usage: pty_stdin PROGRAM [ARG...] < BYTES. Exits with the program's
// status (128 plus the signal if a signal ended it), 77 when no
// pseudo-terminal can be had, 125 on any other failure here.
#include <fcntl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

constexpr int SKIP_STATUS = 77;
constexpr int FAILURE_STATUS = 125;

// The terminal's buffer is small; the bytes must fit in it in one go.
constexpr std::size_t MOST_BYTES = 2048;

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s PROGRAM [ARG...] < BYTES\n", argv[0]);
        return FAILURE_STATUS;
    }
    std::string bytes;
    char buffer[4096];
    ssize_t got;
    while ((got = read(0, buffer, sizeof buffer)) > 0) {
        bytes.append(buffer, static_cast<std::size_t>(got));
    }
    if (got < 0 || bytes.size() > MOST_BYTES) {
        std::fprintf(stderr, "pty_stdin: cannot take the bytes (at most %zu)\n", MOST_BYTES);
        return FAILURE_STATUS;
    }

    int master = posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) {
        std::perror("pty_stdin: no pseudo-terminal");
        return SKIP_STATUS;
    }
    const char* name = ptsname(master);
    int slave = name != nullptr ? open(name, O_RDWR | O_NOCTTY) : -1;
    if (slave < 0) {
        std::perror("pty_stdin: no pseudo-terminal");
        return SKIP_STATUS;
    }
    // Raw mode, so that the bytes come back as they were written.
    termios mode;
    if (tcgetattr(slave, &mode) != 0) {
        std::perror("pty_stdin: tcgetattr");
        return FAILURE_STATUS;
    }
    cfmakeraw(&mode);
    if (tcsetattr(slave, TCSANOW, &mode) != 0 ||
        write(slave, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) {
        std::perror("pty_stdin: cannot write to the pseudo-terminal");
        return FAILURE_STATUS;
    }
    close(slave);

    pid_t pid = fork();
    if (pid < 0) {
        std::perror("pty_stdin: fork");
        return FAILURE_STATUS;
    }
    if (pid == 0) {
        if (dup2(master, 0) < 0) {
            _exit(FAILURE_STATUS);
        }
        close(master);
        execv(argv[1], argv + 1);
        std::perror("pty_stdin: exec");
        _exit(FAILURE_STATUS);
    }
    close(master);
    int status;
    if (waitpid(pid, &status, 0) < 0) {
        std::perror("pty_stdin: waitpid");
        return FAILURE_STATUS;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}
