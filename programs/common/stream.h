// SPDX-License-Identifier: MIT
// The programs' standard streams, as the platform has them: one
// implementation for POSIX systems (stream_posix.cpp) and one for Windows
// (stream_windows.cpp), chosen by the build. Both carry
// bytes unchanged in both directions (no line-end or end-of-file
// translation), take what each read or write call gives, and report
// failures with the system's own error codes and messages.
#ifndef SGFREFLOW_STREAM_H
#define SGFREFLOW_STREAM_H

#include <cstddef>

// A failure of a stream: errno on POSIX, GetLastError() on Windows; 0 is
// none.
using StreamError = int;

// What a read of standard input gave.
enum StreamRead { STREAM_BYTES, STREAM_END, STREAM_FAILED };

// Prepares the standard streams; called once, before the first byte is read
// or written.
void stream_open();

// Whether standard output is the regular file that standard input reads,
// with some of that file still to be read.
bool stream_output_is_input();

// Reads up to size bytes (at least 1) of standard input into buffer: sets
// *got and returns STREAM_BYTES, or returns STREAM_END at the end of input,
// or STREAM_FAILED with *error set. Before anything that may wait for more
// input it calls before_wait(context), so that the caller can write out
// what it holds first.
StreamRead stream_read(unsigned char* buffer, std::size_t size, std::size_t* got,
                       StreamError* error, void (*before_wait)(void*), void* context);

// Writes all size bytes to standard output, however many calls it takes.
// Returns 0, or the failure.
StreamError stream_write(const unsigned char* data, std::size_t size);

// Closes standard output, so that a failure the system held back shows.
// wrote says whether anything was written: a standard output that was
// closed before the start is a failure only then. Returns 0, or the
// failure.
StreamError stream_close_output(bool wrote);

// Writes text to standard error.
void stream_message(const char* text);

// The system's message for error, without a line end.
const char* stream_error_text(StreamError error);

#endif
