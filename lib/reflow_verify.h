// SPDX-License-Identifier: MIT
// The second reading of reflow_verify over an output that comes in pieces:
// start it on the whole input, hand it each piece of the output in order,
// and end it for the answer. It keeps no byte of the output but the last.
#ifndef SGFREFLOW_REFLOW_VERIFY_H
#define SGFREFLOW_REFLOW_VERIFY_H

#include <sgfreflow/reflow.h>

#include <cstddef>

// Where the reading stands after the kept bytes so far.
struct VerifyReading {
    bool in_value;      // inside a bracketed value
    bool in_wrap_value; // the value may break between words
    bool escaping;      // the kept bytes end in an odd run of backslashes
    bool after_close;   // the last kept byte is a "]" not escaped
};

// One reading of an output against its input.
struct VerifyRun {
    const unsigned char* input; // the whole input
    std::size_t input_size;
    std::size_t at;             // input bytes read so far
    VerifyReading reading;      // after them
    unsigned char last;         // the output's last byte so far, 0 before any
    unsigned char before_break; // with after_break: the byte before that line feed
    bool started;               // some output has been read
    bool after_break;           // the output so far ends with an added line feed
    bool failed;                // the output is no tidy form of the input
};

// Starts v on the whole of input.
void verify_start(VerifyRun* v, const unsigned char* input, std::size_t size);

// Reads the next size bytes of the output.
void verify_piece(VerifyRun* v, const unsigned char* output, std::size_t size);

// Return whether the output read is a tidy form of the input.
bool verify_end(VerifyRun* v);

#endif
