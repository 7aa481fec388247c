// SPDX-License-Identifier: MIT
// The programs' buffered output: small pieces gathered into large blocks
// for the system, large ones handed straight through after what is
// gathered, so that they are not copied.
#ifndef SGFREFLOW_BUFFERED_OUTPUT_H
#define SGFREFLOW_BUFFERED_OUTPUT_H

#include <cstddef>

constexpr std::size_t OUTPUT_BLOCK_SIZE = std::size_t{64} * 1024;

// An output stream in large blocks. sink writes all of its bytes, however
// many calls it takes, and returns 0 or the system's error code. After the
// first failure nothing more is written and error holds it.
struct BufferedOutput {
    int (*sink)(const unsigned char* data, std::size_t size);
    unsigned char buffer[OUTPUT_BLOCK_SIZE];
    std::size_t used; // bytes gathered in buffer
    int error;        // the first failure, or 0
    bool wrote;       // the sink was given bytes
};

// Takes size bytes of data.
void output_put(BufferedOutput* out, const unsigned char* data, std::size_t size);

// Hands what is gathered to the sink.
void output_flush(BufferedOutput* out);

// output_put for the engine's ReflowOutput, whose context is the output.
void output_write(void* context, const unsigned char* data, std::size_t size);

#endif
