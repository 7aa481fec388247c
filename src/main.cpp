// sgfreflow: reads a game record on standard input and writes it to standard
// output with the white space outside values removed and the lines broken
// anew near a line limit (the one optional argument, 79 by default).
//
// Exit status: 0 after a normal run, 1 for a wrong number of arguments, 2 for
// an invalid limit, 3 when standard input cannot be read or standard output
// cannot be written.
#include "reflow.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

constexpr std::size_t BLOCK_SIZE = std::size_t{64} * 1024;

enum Status { STATUS_OK = 0, STATUS_ARGUMENTS = 1, STATUS_LIMIT = 2, STATUS_IO = 3 };

// Standard output, written in large blocks. After the first failed write
// nothing more is written and error holds the reason.
struct Writer {
    unsigned char buffer[BLOCK_SIZE];
    std::size_t used;
    int error;
    bool wrote;
};

// Writes size bytes straight to standard output, noting the first failure.
void write_through(Writer* w, const unsigned char* data, std::size_t size)
{
    if (w->error != 0 || size == 0) {
        return;
    }
    errno = 0;
    if (std::fwrite(data, 1, size, stdout) != size) {
        w->error = errno != 0 ? errno : EIO;
    }
    w->wrote = true;
}

void flush_writer(Writer* w)
{
    write_through(w, w->buffer, w->used);
    w->used = 0;
}

// The engine's output: gathers small pieces into the buffer, and writes a
// piece of half a block or more straight through (after what is buffered)
// rather than copy it.
void writer_write(void* context, const unsigned char* data, std::size_t size)
{
    Writer* w = static_cast<Writer*>(context);
    if (size >= BLOCK_SIZE / 2) {
        flush_writer(w);
        write_through(w, data, size);
        return;
    }
    if (size > BLOCK_SIZE - w->used) {
        flush_writer(w);
    }
    std::memcpy(w->buffer + w->used, data, size);
    w->used += size;
}

// Writes the message and two line feeds to standard error and ends the
// process with status; reason, when not null, follows the message.
[[noreturn]] void fail(Status status, const char* message, const char* reason)
{
    std::fputs(message, stderr);
    if (reason != nullptr) {
        std::fputs(reason, stderr);
    }
    std::fputs("\n\n", stderr);
    std::exit(status);
}

// Converts the limit argument: leading white space, one optional sign, then
// decimal digits up to the first byte that is not one; the rest is ignored.
// Returns false when there are no digits or the value is 0 or outside the
// range of a 16-bit signed number.
bool parse_limit(const char* text, std::int16_t* limit)
{
    const char* p = text;
    while (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\v' || *p == '\f' || *p == '\r') {
        p++;
    }
    bool negative = false;
    if (*p == '+' || *p == '-') {
        negative = *p == '-';
        p++;
    }
    // Stop growing past the largest magnitude in range, so that a digit
    // string of any length cannot overflow.
    long value = 0;
    for (; *p >= '0' && *p <= '9'; p++) {
        if (value <= 32768) {
            value = value * 10 + (*p - '0');
        }
    }
    if (negative) {
        value = -value;
    }
    if (value == 0 || value < -32768 || value > 32767) {
        return false;
    }
    *limit = static_cast<std::int16_t>(value);
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc > 2) {
        fail(STATUS_ARGUMENTS, "Wrong number of arguments.", nullptr);
    }
    std::int16_t limit = DEFAULT_LINE_LIMIT;
    if (argc == 2 && !parse_limit(argv[1], &limit)) {
        fail(STATUS_LIMIT, "Invalid limit", nullptr);
    }

    // The engine's writes are gathered here, so standard output itself needs
    // no buffer of its own.
    std::setvbuf(stdout, nullptr, _IONBF, 0);
    static Writer writer;
    static ReflowState state;
    static unsigned char input[BLOCK_SIZE];
    reflow_start(&state, limit, ReflowOutput{writer_write, &writer});

    int read_error = 0;
    while (writer.error == 0) {
        errno = 0;
        std::size_t got = std::fread(input, 1, BLOCK_SIZE, stdin);
        if (got > 0) {
            reflow_chars(&state, input, got);
        }
        if (got < BLOCK_SIZE) {
            if (std::ferror(stdin) != 0) {
                read_error = errno != 0 ? errno : EIO;
                break;
            }
            if (std::feof(stdin) != 0) {
                break;
            }
        }
    }
    reflow_finish(&state);
    flush_writer(&writer);

    // A failed close loses what the system still held. A standard output
    // that was closed before the start is only an error if something was
    // to be written to it.
    errno = 0;
    if (std::fclose(stdout) != 0 && writer.error == 0 && (writer.wrote || errno != EBADF)) {
        writer.error = errno != 0 ? errno : EIO;
    }
    if (read_error != 0) {
        fail(STATUS_IO, "Read error: ", std::strerror(read_error));
    }
    if (writer.error != 0) {
        fail(STATUS_IO, "Write error: ", std::strerror(writer.error));
    }
    return STATUS_OK;
}
