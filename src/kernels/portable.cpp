// SPDX-License-Identifier: MIT
// The block path without SIMD, for any processor and compiler: a window is
// eight 64-bit words, and each class of bytes is found in all eight bytes of
// a word at once.
#include "../reflow_block.h"

namespace {

constexpr std::uint64_t ONES = 0x0101010101010101u;
constexpr std::uint64_t HIGHS = 0x8080808080808080u;

// Return the word's bytes that are 0, each as its top bit.
inline std::uint64_t zero_bytes(std::uint64_t x)
{
    return ~(((x & ~HIGHS) + ~HIGHS) | x) & HIGHS;
}

// Return the word's bytes equal to c, each as its top bit.
inline std::uint64_t equal(std::uint64_t x, unsigned char c)
{
    return zero_bytes(x ^ (ONES * c));
}

// Return the 8 top bits of a word's bytes as 8 bits, byte 0 lowest.
inline std::uint64_t gather(std::uint64_t tops)
{
    return ((tops >> 7) * 0x0102040810204080u) >> 56;
}

SGFREFLOW_HOT WindowClasses classify_bytes(const unsigned char* p)
{
    WindowClasses w{};
    for (std::size_t i = 0; i < 8; i++) {
        std::uint64_t x;
        std::memcpy(&x, p + 8 * i, 8);
        // The words are read as little-endian, byte 0 lowest.
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
        x = __builtin_bswap64(x);
#endif
        auto at = static_cast<unsigned>(8 * i);
        std::uint64_t space = equal(x, ' ');
        std::uint64_t line_feed = equal(x, '\n');
        w.space |= gather(space) << at;
        w.line_feed |= gather(line_feed) << at;
        w.white |= gather(space | line_feed | equal(x, '\r')) << at;
        w.open |= gather(equal(x, '[')) << at;
        w.close |= gather(equal(x, ']')) << at;
        w.backslash |= gather(equal(x, '\\')) << at;
        w.c |= gather(equal(x, 'C')) << at;
        w.node |= gather(equal(x, ';')) << at;
        // "A" to "Z": below 0x5B after taking 0x41 off, with no borrow
        // from bytes below 0x41 and nothing from bytes from 0x80 up.
        std::uint64_t low7 = x & ~HIGHS;
        std::uint64_t from_a = (low7 | HIGHS) - ONES * 'A';       // top bit: byte >= 'A' (7 bits)
        std::uint64_t past_z = (low7 | HIGHS) - ONES * ('Z' + 1); // top bit: byte > 'Z'
        w.upper |= gather(from_a & ~past_z & ~x & HIGHS) << at;
    }
    return w;
}

// The kernel: its classification, and the stretches of kept bytes for the
// compression of the masks.
struct Kernel {
    static SGFREFLOW_HOT WindowClasses classify(const unsigned char* p)
    {
        return classify_bytes(p);
    }
    static SGFREFLOW_HOT unsigned char* copy_kept(unsigned char* dst, const unsigned char* window,
                                                  std::uint64_t keep)
    {
        return copy_kept_by_stretches(dst, window, keep);
    }
    static SGFREFLOW_HOT KeptEvents compress(std::uint64_t keep, const Breaks& breaks,
                                             std::uint64_t line_ends)
    {
        return compress_by_stretches(keep, breaks, line_ends);
    }
};

} // namespace

void reflow_chars_portable(ReflowState* state, const unsigned char* data, std::size_t size)
{
    block_path<Kernel>(state, data, size);
}
