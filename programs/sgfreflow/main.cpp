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
#include "buffered_output.h"
#include "messages.h"
#include "stream.h"
#include <sgfreflow/reflow.h>

#include <cstddef>
#include <cstdint>

namespace {

constexpr std::size_t BLOCK_SIZE = std::size_t{64} * 1024;

// Each message is followed by two line feeds.
const MessageStyle MESSAGES = {stream_message, "\n\n"};

// Ends the program with the message and the exit status of result, the
// encoding's as the run in state names it, and detail after the message
// unless it is null.
[[noreturn]] void fail(ReflowResult result, const ReflowState* state = nullptr,
                       const char* detail = nullptr)
{
    program_fail(MESSAGES, reflow_result_status(result), reflow_result_message(result, state),
                 detail);
}

// Writes out what the output holds; stream_read's before_wait.
void flush_before_wait(void* context)
{
    output_flush(static_cast<BufferedOutput*>(context));
}

// Takes what the engine returned: the run refuses the input once its first
// bytes say so.
void check_encoding(ReflowState* state, ReflowStatus status)
{
    if (status == REFLOW_REFUSED) {
        fail(REFLOW_RESULT_REFUSED_ENCODING, state);
    }
}

} // namespace

int main(int argc, char** argv)
{
    if (argc > 2) {
        fail(REFLOW_RESULT_ARGUMENTS);
    }
    long limit = argc == 2 ? reflow_parse_limit(argv[1]) : SGFREFLOW_DEFAULT_LIMIT;
    if (!reflow_valid_limit(limit)) {
        fail(REFLOW_RESULT_INVALID_LIMIT);
    }

    // Standard output appended to the file being read would be read again
    // and the file would grow without end: refuse while some of the file is
    // still to be read (after `< f > f` the shell has already emptied it).
    stream_open();
    if (stream_output_is_input()) {
        fail(REFLOW_RESULT_INPUT_IS_OUTPUT);
    }

    static BufferedOutput output;
    static ReflowState state;
    static unsigned char block[BLOCK_SIZE];
    output.sink = stream_write;
    reflow_start(&state, static_cast<std::int16_t>(limit), ReflowOutput{output_write, &output});

    StreamError read_error = 0;
    while (output.error == 0) {
        std::size_t got = 0;
        StreamRead result =
            stream_read(block, BLOCK_SIZE, &got, &read_error, flush_before_wait, &output);
        if (result != STREAM_BYTES) {
            break;
        }
        check_encoding(&state, reflow_chars(&state, block, got));
    }
    // The end of standard input, or a read error: what the run holds is
    // all there is.
    check_encoding(&state, reflow_finish(&state));
    output_flush(&output);

    // A failed close loses what the system still held.
    StreamError close_error = stream_close_output(output.wrote);
    if (output.error == 0) {
        output.error = close_error;
    }
    if (read_error != 0) {
        fail(REFLOW_RESULT_READ_ERROR, nullptr, stream_error_text(read_error));
    }
    if (output.error != 0) {
        fail(REFLOW_RESULT_WRITE_ERROR, nullptr, stream_error_text(output.error));
    }
    return 0;
}
