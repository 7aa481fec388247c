// SPDX-License-Identifier: MIT
#include "buffered_output.h"

#include <cstring>

namespace {

// Hands size bytes straight to the sink, noting the first failure.
void write_through(BufferedOutput* out, const unsigned char* data, std::size_t size)
{
    if (out->error != 0 || size == 0) {
        return;
    }
    out->error = out->sink(data, size);
    out->wrote = true;
}

} // namespace

void output_flush(BufferedOutput* out)
{
    write_through(out, out->buffer, out->used);
    // Emptied even when the sink failed: those bytes are dropped, and later pieces still have
    // room.
    out->used = 0;
}

void output_put(BufferedOutput* out, const unsigned char* data, std::size_t size)
{
    if (size >= OUTPUT_BLOCK_SIZE / 2) {
        output_flush(out);
        write_through(out, data, size);
        return;
    }
    // used never exceeds the block, so the subtraction cannot wrap. With 65000 bytes gathered, 536
    // more fit and 537 flush first; after a flush, a piece under half a block always fits.
    if (size > OUTPUT_BLOCK_SIZE - out->used) {
        output_flush(out);
    }
    std::memcpy(out->buffer + out->used, data, size);
    out->used += size;
}

void output_write(void* context, const unsigned char* data, std::size_t size)
{
    output_put(static_cast<BufferedOutput*>(context), data, size);
}
