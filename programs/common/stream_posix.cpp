// SPDX-License-Identifier: MIT
// The standard streams on POSIX systems (Linux, macOS, the BSDs): read(2)
// and write(2) on the file descriptors, with nothing but POSIX calls.
// Either stream may be non-blocking: a call that would block waits in
// poll(2). Before a read that may wait, the caller's before_wait runs: a
// regular file never makes a reader wait; for anything else poll(2) asks
// whether input is there right now.
#include "stream.h"

#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

// Whether standard input may make a read wait (it is not a regular file);
// set by stream_open.
bool input_may_wait = true;

// Waits until fd is ready for events (POLLIN or POLLOUT). Returns 0, or the
// errno of a failed poll.
int wait_ready(int fd, short events)
{
    pollfd entry = {fd, events, 0};
    while (poll(&entry, 1, -1) < 0) {
        if (errno != EINTR) {
            return errno;
        }
    }
    return 0;
}

// Whether input can be read from fd right now without waiting (end of input
// and errors count as ready). When poll cannot tell, says no, so that the
// caller writes out what it holds before it may wait.
bool ready_now(int fd)
{
    pollfd entry = {fd, POLLIN, 0};
    int got;
    while ((got = poll(&entry, 1, 0)) < 0 && errno == EINTR) {
    }
    return got > 0;
}

} // namespace

void stream_open()
{
    struct stat info;
    input_may_wait = fstat(STDIN_FILENO, &info) != 0 || !S_ISREG(info.st_mode);
}

bool stream_output_is_input()
{
    struct stat in;
    struct stat out;
    if (fstat(STDIN_FILENO, &in) != 0 || fstat(STDOUT_FILENO, &out) != 0 || !S_ISREG(in.st_mode) ||
        !S_ISREG(out.st_mode) || in.st_dev != out.st_dev || in.st_ino != out.st_ino) {
        return false;
    }
    off_t offset = lseek(STDIN_FILENO, 0, SEEK_CUR);
    return offset >= 0 && offset < in.st_size;
}

StreamRead stream_read(unsigned char* buffer, std::size_t size, std::size_t* got,
                       StreamError* error, void (*before_wait)(void*), void* context)
{
    if (input_may_wait && !ready_now(STDIN_FILENO)) {
        before_wait(context);
    }
    for (;;) {
        ssize_t n = read(STDIN_FILENO, buffer, size);
        if (n > 0) {
            *got = static_cast<std::size_t>(n);
            return STREAM_BYTES;
        }
        if (n == 0) {
            return STREAM_END;
        }
        if (errno == EAGAIN || errno == EWOULDBLOCK) {
            before_wait(context);
            *error = wait_ready(STDIN_FILENO, POLLIN);
            if (*error != 0) {
                return STREAM_FAILED;
            }
        } else if (errno != EINTR) {
            *error = errno;
            return STREAM_FAILED;
        }
    }
}

StreamError stream_write(const unsigned char* data, std::size_t size)
{
    while (size > 0) {
        ssize_t put = write(STDOUT_FILENO, data, size);
        if (put > 0) {
            data += put;
            size -= static_cast<std::size_t>(put);
        } else if (put == 0) {
            return EIO;
        } else if (errno == EAGAIN || errno == EWOULDBLOCK) {
            int error = wait_ready(STDOUT_FILENO, POLLOUT);
            if (error != 0) {
                return error;
            }
        } else if (errno != EINTR) {
            return errno;
        }
    }
    return 0;
}

StreamError stream_close_output(bool wrote)
{
    if (close(STDOUT_FILENO) != 0 && errno != EINTR && (wrote || errno != EBADF)) {
        return errno;
    }
    return 0;
}

void stream_message(const char* text)
{
    std::fputs(text, stderr);
}

const char* stream_error_text(StreamError error)
{
    return std::strerror(error);
}
