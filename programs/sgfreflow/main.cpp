// SPDX-License-Identifier: MIT
// sgfreflow: reads a game record on standard input and writes it to standard
// output with the white space outside values removed and the lines broken
// anew near a line limit (the one optional argument, 79 by default).
//
// Exit status: 0 after a normal run, 1 for a wrong number of arguments, 2 for
// an invalid limit, 3 when standard input cannot be read, standard output
// cannot be written or is the file being read, 4 when the input begins,
// white space aside, with the byte-order mark of UTF-16 or UTF-32.
//
// The standard streams are the platform's (stream.h): bytes pass unchanged
// both ways on every platform. Before the program may wait for more input
// it writes every finished line it holds, so that a record arriving piece
// by piece comes out line by line.
#include "limit_argument.h"
#include "stream.h"
#include <sgfreflow/reflow.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

constexpr std::size_t BLOCK_SIZE = std::size_t{64} * 1024;

enum Status {
    STATUS_OK = 0,
    STATUS_ARGUMENTS = 1,
    STATUS_LIMIT = 2,
    STATUS_IO = 3,
    STATUS_ENCODING = 4
};

// Standard output, written in large blocks. After the first failed write
// nothing more is written and error holds the reason.
struct Writer {
    unsigned char buffer[BLOCK_SIZE];
    std::size_t used;
    StreamError error;
    bool wrote;
};

// Writes size bytes straight to standard output, noting the first failure.
void write_through(Writer* w, const unsigned char* data, std::size_t size)
{
    if (w->error != 0 || size == 0) {
        return;
    }
    w->error = stream_write(data, size);
    w->wrote = true;
}

void flush_writer(Writer* w)
{
    write_through(w, w->buffer, w->used);
    w->used = 0;
}

// Writes out what the writer holds; stream_read's before_wait.
void flush_before_wait(void* context)
{
    flush_writer(static_cast<Writer*>(context));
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

[[noreturn]] void fail(Status status, const char* message, const char* reason);

// Takes what the engine returned; the run refuses the input once its first
// bytes say so.
void check_encoding(ReflowState* state, ReflowStatus status)
{
    if (status == REFLOW_REFUSED) {
        fail(STATUS_ENCODING, reflow_refused_message(state), nullptr);
    }
}

// Writes the message and two line feeds to standard error and ends the
// process with status; reason, when not null, follows the message.
[[noreturn]] void fail(Status status, const char* message, const char* reason)
{
    stream_message(message);
    if (reason != nullptr) {
        stream_message(reason);
    }
    stream_message("\n\n");
    std::exit(status);
}

} // namespace

int main(int argc, char** argv)
{
    if (argc > 2) {
        fail(STATUS_ARGUMENTS, "Wrong number of arguments.", nullptr);
    }
    std::int16_t limit = SGFREFLOW_DEFAULT_LIMIT;
    if (argc == 2 && !parse_limit(argv[1], &limit)) {
        fail(STATUS_LIMIT, "Invalid limit", nullptr);
    }

    // Standard output appended to the file being read would be read again
    // and the file would grow without end: refuse while some of the file is
    // still to be read (after `< f > f` the shell has already emptied it).
    stream_open();
    if (stream_output_is_input()) {
        fail(STATUS_IO, "Input file is output file", nullptr);
    }

    static Writer writer;
    static ReflowState state;
    static unsigned char block[BLOCK_SIZE];
    reflow_start(&state, limit, ReflowOutput{writer_write, &writer});

    StreamError read_error = 0;
    while (writer.error == 0) {
        std::size_t got = 0;
        StreamRead result =
            stream_read(block, BLOCK_SIZE, &got, &read_error, flush_before_wait, &writer);
        if (result != STREAM_BYTES) {
            break;
        }
        check_encoding(&state, reflow_chars(&state, block, got));
    }
    // The end of standard input, or a read error: what the run holds is
    // all there is.
    check_encoding(&state, reflow_finish(&state));
    flush_writer(&writer);

    // A failed close loses what the system still held.
    StreamError close_error = stream_close_output(writer.wrote);
    if (writer.error == 0) {
        writer.error = close_error;
    }
    if (read_error != 0) {
        fail(STATUS_IO, "Read error: ", stream_error_text(read_error));
    }
    if (writer.error != 0) {
        fail(STATUS_IO, "Write error: ", stream_error_text(writer.error));
    }
    return STATUS_OK;
}
