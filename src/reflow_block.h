// SPDX-License-Identifier: MIT
// The block path, shared by every kernel: the rules over 64-byte windows in
// mask arithmetic, with the scalar work done once per output line, not once
// per byte. Each kernel file includes this with its own classify() and its
// own compiler flags; everything here has internal linkage, so that no
// kernel's code is ever used by another.
//
// A window's bytes are classified at once into bit masks (bit i stands for
// byte i). From them, with the line's last held bytes standing in for the
// bytes before the window:
// - The value state. A byte that is "[" or "]" and not after a "\" leaves
//   the scanner inside or outside a value whatever it was before, and every
//   other byte leaves it as it was; so "inside after byte i" is a set/reset
//   flip-flop, which one addition computes (value_state).
// - The wrap state, the same way: set by "[" after "C", reset with the value.
// - The kept bytes: all but white space outside values.
// - The break positions, each at the byte where the rules note it: a ";"
//   outside values; a byte after a space in a comment value; the kept byte
//   after a letter that is the first kept byte after a "]" outside values
//   (the break is before the letter). An addition carries the "next kept
//   byte" over dropped white space ("]\n  PB[").
// - The line ends inside values.
// The kept bytes are copied behind the line, and then only the window's
// events are visited: the byte at which the line reaches the limit, the line
// ends, and, past the limit, the next break position. A break puts a line
// feed into the gathered text.
//
// Two patterns need "the previous byte" to be the previous kept byte across
// dropped white space, which the masks do not express: a backslash outside
// a value ("\ [") and a "C" followed by dropped white space ("C [x]"). A
// window holding one is taken by the per-byte rules instead; real records
// almost never have either.
#ifndef SGFREFLOW_REFLOW_BLOCK_H
#define SGFREFLOW_REFLOW_BLOCK_H

#include "reflow_internal.h"

#include <cstdint>
#include <cstring>

// The hot path is one loop over the windows with the state in registers:
// everything it calls is inlined, but for the rare calls that hand the state
// over (a flush, the per-byte rules), which take a copy of it, so that the
// state's address never escapes the loop.
#define SGFREFLOW_HOT inline __attribute__((always_inline))
#define SGFREFLOW_COLD __attribute__((noinline))

namespace {

constexpr unsigned WINDOW = 64;

// The classes of the 64 bytes of a window; each kernel fills them.
struct WindowClasses {
    std::uint64_t space;     // " "
    std::uint64_t line_feed; // "\n"
    std::uint64_t white;     // " ", "\n", "\r"
    std::uint64_t open;      // "["
    std::uint64_t close;     // "]"
    std::uint64_t backslash; // "\\"
    std::uint64_t c;         // "C"
    std::uint64_t node;      // ";"
    std::uint64_t upper;     // "A" to "Z"
};

// Return the index of the lowest set bit of a non-zero mask.
inline unsigned lowest_bit(std::uint64_t mask)
{
    return static_cast<unsigned>(__builtin_ctzll(mask));
}

// Return the index of the highest set bit of a non-zero mask.
inline unsigned highest_bit(std::uint64_t mask)
{
    return 63u - static_cast<unsigned>(__builtin_clzll(mask));
}

// Return the mask of bits 0 to count - 1 (count up to 64).
inline std::uint64_t bits_below(unsigned count)
{
    return count >= 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << count) - 1;
}

// Return the mask of the bits below bit e (e below 64).
inline std::uint64_t bits_under(unsigned e)
{
    return (std::uint64_t{1} << e) - 1;
}

// Return the number of set bits of mask.
inline unsigned count_bits(std::uint64_t mask)
{
#if defined(__POPCNT__)
    return static_cast<unsigned>(__builtin_popcountll(mask));
#else
    mask -= (mask >> 1) & 0x5555555555555555u;
    mask = (mask & 0x3333333333333333u) + ((mask >> 2) & 0x3333333333333333u);
    mask = (mask + (mask >> 4)) & 0x0F0F0F0F0F0F0F0Fu;
    return static_cast<unsigned>((mask * 0x0101010101010101u) >> 56);
#endif
}

// The index of set bit number k (from 0) of each byte value, for k below 8.
struct ByteSelect {
    unsigned char of[256][8];
};

constexpr ByteSelect make_byte_select()
{
    ByteSelect table{};
    for (unsigned value = 0; value < 256; value++) {
        unsigned k = 0;
        for (unsigned bit = 0; bit < 8; bit++) {
            if (((value >> bit) & 1u) != 0) {
                table.of[value][k++] = static_cast<unsigned char>(bit);
            }
        }
    }
    return table;
}

constexpr ByteSelect BYTE_SELECT = make_byte_select();

// Return the index of set bit number n (from 0, counted from the lowest) of
// a mask that has more than n set bits.
inline unsigned nth_bit(std::uint64_t mask, unsigned n)
{
    // Find the byte that holds it from the running sums of the bytes' bit
    // counts, then look the bit up within that byte.
    std::uint64_t counts = mask - ((mask >> 1) & 0x5555555555555555u);
    counts = (counts & 0x3333333333333333u) + ((counts >> 2) & 0x3333333333333333u);
    counts = (counts + (counts >> 4)) & 0x0F0F0F0F0F0F0F0Fu;
    std::uint64_t sums = counts * 0x0101010101010101u;
    // Bytes whose running sum is more than n, each as its top bit: the
    // lowest of them holds the bit.
    std::uint64_t more =
        ((sums | 0x8080808080808080u) - (std::uint64_t{n + 1} * 0x0101010101010101u)) &
        0x8080808080808080u;
    unsigned byte = lowest_bit(more) / 8;
    unsigned before = static_cast<unsigned>(((sums << 8) >> (8 * byte)) & 0xFFu);
    return 8 * byte + BYTE_SELECT.of[(mask >> (8 * byte)) & 0xFFu][n - before];
}

// Return, for a flip-flop that each bit of set turns on and each bit of
// reset turns off (never both on one bit), whether it is on after each bit,
// given its state before bit 0. Adding set to ~reset carries from each set
// bit up to the next reset bit.
inline std::uint64_t flip_flop(std::uint64_t set, std::uint64_t reset, bool on_before)
{
    std::uint64_t through = ~reset;
    std::uint64_t carried = set + through + (on_before ? 1u : 0u);
    return ((carried ^ through) | set) & ~reset;
}

// Return, for each bit of from, the lowest bit at or above it that is not in
// skip: the carry of an addition runs over the skipped bits.
inline std::uint64_t next_not_in(std::uint64_t from, std::uint64_t skip)
{
    return (from + skip) & ~skip;
}

constexpr std::int64_t NONE = -1;

// The block path's state: the line being built and the finished lines of
// the block before it, in pending; offsets are from the line's first held
// byte of pending (`buf`). The line starts at line_start, which lies before
// buf once bytes of an over-long line have been written.
struct Block {
    ReflowState* state;
    unsigned char* buf;      // pending's first held byte
    unsigned char* flush_at; // pending is written out once dst reaches this
    unsigned char* dst;      // where the next kept byte goes
    std::int64_t limit;      // the line limit
    std::int64_t line_start; // offset of the line's first byte
    std::int64_t at_limit;   // the line has reached the limit once dst is here
    std::int64_t brk;        // offset of the break position, or NONE
    std::int32_t written;    // leading bytes of buf already written
    bool in_value;           // inside a value after the last byte taken
    bool in_wrap;            // inside a comment value after it
};

// Return the block path's state for state's line.
inline Block block_begin(ReflowState* state)
{
    Block b{};
    b.state = state;
    b.buf = reflow_line(state);
    b.flush_at = b.buf + PENDING_CAPACITY - 512;
    b.dst = b.buf + state->pending_len;
    b.limit = state->line_limit;
    b.line_start = state->pending_len - static_cast<std::int64_t>(state->line_len);
    b.at_limit = b.line_start + b.limit;
    b.brk = state->break_at == NO_BREAK ? NONE : state->break_at;
    b.written = state->written;
    b.in_value = state->in_value;
    b.in_wrap = state->in_wrap_value;
    return b;
}

// Return the offset of dst.
SGFREFLOW_HOT std::int64_t block_end_offset(const Block& b)
{
    return b.dst - b.buf;
}

// Writes the finished lines and moves the line to the start of pending.
// Past the limit with no break position known, every byte of the line but
// the last goes out on this line whatever follows (a break can still come
// before the last byte only), so those are written too and only the last
// three bytes are kept, for the rules that look back.
SGFREFLOW_COLD void block_flush(Block& b)
{
    std::int64_t end = block_end_offset(b);
    bool past = b.brk == NONE && end >= b.at_limit && end > b.line_start;
    std::int64_t done = past ? end - 1 : b.line_start;
    if (done > b.written) {
        b.state->output.write(b.state->output.context, b.buf + b.written,
                              static_cast<std::size_t>(done - b.written));
    }
    std::int64_t from =
        past ? end - (end - b.line_start < 3 ? end - b.line_start : 3) : b.line_start;
    std::memmove(b.buf, b.buf + from, static_cast<std::size_t>(end - from));
    b.dst -= from;
    b.line_start -= from;
    b.at_limit -= from;
    if (b.brk != NONE) {
        b.brk -= from;
    }
    b.written = past ? static_cast<std::int32_t>(end - from - 1) : 0;
}

// Writes the finished lines and hands the line back to the state.
SGFREFLOW_COLD void block_end(Block b)
{
    block_flush(b);
    ReflowState* s = b.state;
    s->pending_len = static_cast<std::int32_t>(block_end_offset(b));
    s->line_len = static_cast<std::uint64_t>(block_end_offset(b) - b.line_start);
    s->break_at = b.brk == NONE ? NO_BREAK : static_cast<std::int32_t>(b.brk);
    s->written = b.written;
    s->in_value = b.in_value;
    s->in_wrap_value = b.in_wrap;
}

// Takes the break: a line feed goes in at the break position, and the new
// line starts behind it.
SGFREFLOW_HOT void block_take_break(Block& b)
{
    unsigned char* at = b.buf + b.brk;
    std::memmove(at + 1, at, static_cast<std::size_t>(b.dst - at));
    *at = '\n';
    b.dst++;
    b.line_start = b.brk + 1;
    b.at_limit = b.line_start + b.limit;
    b.brk = NONE;
}

// Runs the per-byte rules on size bytes (a window with a pattern the masks
// do not express), with the block's state handed over and back.
SGFREFLOW_COLD Block block_by_rules(Block b, const unsigned char* data, std::size_t size)
{
    block_end(b);
    reflow_rules_bytes(b.state, data, size);
    return block_begin(b.state);
}

// Writes the finished lines, on a copy of the state.
SGFREFLOW_COLD Block block_flushed(Block b)
{
    block_flush(b);
    return b;
}

// Copies the bytes of window that keep marks to dst, each stretch in one or
// two 32-byte pieces: up to 31 bytes past the window and past what is
// copied may be read and written.
SGFREFLOW_HOT unsigned char* copy_kept(unsigned char* dst, const unsigned char* window,
                                       std::uint64_t keep)
{
    while (keep != 0) {
        unsigned from = lowest_bit(keep);
        // Adding the lowest set bit carries through the lowest stretch of
        // set bits and stops just past it.
        std::uint64_t carried = keep + (keep & (~keep + 1));
        std::uint64_t past = carried & ~keep;
        unsigned to = past != 0 ? lowest_bit(past) : WINDOW;
        std::memcpy(dst, window + from, 32);
        if (to - from > 32) {
            std::memcpy(dst + 32, window + from + 32, 32);
        }
        dst += to - from;
        keep &= carried;
    }
    return dst;
}

// The break positions of a window and where each lies.
struct Breaks {
    std::uint64_t at;     // bits where a break position is noted
    std::uint64_t letter; // of those, the ones before the previous kept byte
};

// Return the offset of the break position noted at bit e, whose kept byte
// is at offset at.
SGFREFLOW_HOT std::int64_t break_offset(const Breaks& breaks, unsigned e, std::int64_t at)
{
    return ((breaks.letter >> e) & 1u) != 0 ? at - 1 : at;
}

// Return whether a break position at offset at, noted at bit e, may be
// taken on the line: something stands before it, and before a letter the
// three bytes the rule looks back at are on the line.
SGFREFLOW_HOT bool break_allowed(const Block& b, const Breaks& breaks, unsigned e, std::int64_t at)
{
    return ((breaks.letter >> e) & 1u) != 0 ? at >= b.line_start + 2 : at > b.line_start;
}

// Takes the window's events in order, once its kept bytes are behind the
// line: base is the offset of its first kept byte, keep its kept bytes,
// line_ends its line ends inside values.
SGFREFLOW_HOT void block_lines(Block& b, std::int64_t base, std::uint64_t keep,
                               const Breaks& breaks, std::uint64_t line_ends)
{
    unsigned kept = count_bits(keep);
    std::uint64_t from = ~std::uint64_t{0}; // the bits not yet taken
    for (;;) {
        std::uint64_t ends = line_ends & from;
        unsigned next_end = ends != 0 ? lowest_bit(ends) : WINDOW;
        std::uint64_t until_end = from & bits_below(next_end);
        // The kept byte with which the line reaches the limit, counted
        // from the window's first, and from the first not yet taken.
        std::int64_t limit_byte = b.at_limit - 1 - base;
        std::int64_t first_open = count_bits(keep & ~from);
        if (limit_byte >= first_open) {
            if (limit_byte < kept) {
                unsigned t = nth_bit(keep, static_cast<unsigned>(limit_byte));
                if (t < next_end) {
                    // The line reaches the limit at bit t: the latest break
                    // position noted by then is taken.
                    std::uint64_t noted = breaks.at & from & bits_below(t + 1);
                    if (noted != 0) {
                        unsigned e = highest_bit(noted);
                        std::int64_t at =
                            break_offset(breaks, e, base + count_bits(keep & bits_under(e)));
                        if (break_allowed(b, breaks, e, at)) {
                            b.brk = at;
                        }
                    }
                    from = ~bits_below(t + 1);
                    if (b.brk != NONE) {
                        block_take_break(b);
                        base++;
                    }
                    continue;
                }
            }
            // The limit is not reached before the next line end or the
            // window's end: the latest break position is remembered.
            std::uint64_t noted = breaks.at & until_end;
            if (noted != 0) {
                unsigned e = highest_bit(noted);
                std::int64_t at = break_offset(breaks, e, base + count_bits(keep & bits_under(e)));
                if (break_allowed(b, breaks, e, at)) {
                    b.brk = at;
                }
            }
        } else {
            // Past the limit with no break position: the first one found
            // is taken at once.
            std::uint64_t noted = breaks.at & until_end;
            bool taken = false;
            while (noted != 0) {
                unsigned e = lowest_bit(noted);
                std::int64_t at = break_offset(breaks, e, base + count_bits(keep & bits_under(e)));
                if (break_allowed(b, breaks, e, at)) {
                    b.brk = at;
                    block_take_break(b);
                    base++;
                    from = ~bits_below(e + 1);
                    taken = true;
                    break;
                }
                noted &= noted - 1;
            }
            if (taken) {
                continue;
            }
        }
        if (next_end == WINDOW) {
            return;
        }
        // A line end inside a value: the line ends here, and the new line
        // is empty, with no break position.
        b.line_start = base + count_bits(keep & bits_below(next_end)) + 1;
        b.at_limit = b.line_start + b.limit;
        b.brk = NONE;
        from = ~bits_below(next_end + 1);
    }
}

// Takes one window of 64 bytes at p, of which the bytes that valid marks
// are input (the others are 0); 32 bytes past the window may be read.
template <WindowClasses (*classify)(const unsigned char*)>
SGFREFLOW_HOT void block_window(Block& b, const unsigned char* p, std::uint64_t valid)
{
    const WindowClasses w = classify(p);
    const unsigned char prev = b.dst[-1];
    const bool value_before = b.in_value;
    const bool wrap_before = b.in_wrap;

    // "[" and "]" after a backslash neither open nor close; inside values
    // the previous kept byte is the previous byte.
    std::uint64_t escaped = (w.backslash << 1) | (prev == '\\' ? 1u : 0u);
    std::uint64_t open = w.open & ~escaped;
    std::uint64_t close = w.close & ~escaped;
    std::uint64_t inside = flip_flop(open, close, value_before);
    std::uint64_t after_c = (w.c << 1) | (prev == 'C' ? 1u : 0u);
    std::uint64_t wrap = flip_flop(w.open & after_c, close, wrap_before);
    std::uint64_t dropped = w.white & ~inside & valid;
    std::uint64_t keep = valid & ~dropped;

    std::uint64_t rare = (w.backslash & ~inside & valid) | (after_c & dropped);
    if (rare != 0 || (prev == '\\' && !value_before)) {
        b = block_by_rules(b, p, count_bits(valid));
        return;
    }

    Breaks breaks{};
    std::uint64_t nodes = w.node & ~inside;
    std::uint64_t words = ((w.space & wrap) << 1) | (wrap_before && prev == ' ' ? 1u : 0u);
    // A letter that is the first kept byte after a "]" outside values, and
    // the kept byte after it.
    std::uint64_t after_close =
        ((close & ~inside) << 1) | (prev == ']' && b.dst[-2] != '\\' && !value_before ? 1u : 0u);
    std::uint64_t letters = next_not_in(after_close, dropped) & w.upper & valid;
    bool letter_before =
        !value_before && prev >= 'A' && prev <= 'Z' && b.dst[-2] == ']' && b.dst[-3] != '\\';
    std::uint64_t after_letter =
        next_not_in((letters << 1) | (letter_before ? 1u : 0u), dropped) & valid;
    breaks.at = (nodes | (words & ~w.line_feed) | after_letter) & valid;
    breaks.letter = after_letter & ~(nodes | words);

    unsigned last = highest_bit(valid);
    b.in_value = ((inside >> last) & 1u) != 0;
    b.in_wrap = ((wrap >> last) & 1u) != 0;

    std::int64_t base = block_end_offset(b);
    if (keep == ~std::uint64_t{0}) {
        std::memcpy(b.dst, p, WINDOW);
        b.dst += WINDOW;
    } else {
        b.dst = copy_kept(b.dst, p, keep);
    }
    std::uint64_t line_ends = w.line_feed & inside & valid;
    if (line_ends == 0 && b.at_limit > block_end_offset(b)) {
        // The line does not reach the limit in this window: only the latest
        // break position is remembered.
        if (breaks.at != 0) {
            unsigned e = highest_bit(breaks.at);
            std::int64_t at = break_offset(breaks, e, base + count_bits(keep & bits_under(e)));
            if (break_allowed(b, breaks, e, at)) {
                b.brk = at;
            }
        }
        return;
    }
    if ((breaks.at | line_ends) == 0 && b.brk == NONE) {
        return; // past the limit, with no break position and no line end
    }
    block_lines(b, base, keep, breaks, line_ends);
}

// The block path over size bytes: whole windows straight from the input,
// and the last bytes in a window padded with zeros.
template <WindowClasses (*classify)(const unsigned char*)>
inline void block_path(ReflowState* state, const unsigned char* data, std::size_t size)
{
    Block b = block_begin(state);
    const unsigned char* p = data;
    const unsigned char* const end = data + size;
    while (end - p >= static_cast<std::ptrdiff_t>(WINDOW + 32)) {
        if (b.dst >= b.flush_at) {
            b = block_flushed(b);
        }
        block_window<classify>(b, p, ~std::uint64_t{0});
        p += WINDOW;
    }
    while (p < end) {
        if (b.dst >= b.flush_at) {
            b = block_flushed(b);
        }
        alignas(32) unsigned char last[WINDOW + 32] = {};
        auto n = static_cast<unsigned>(end - p < WINDOW ? end - p : WINDOW);
        std::memcpy(last, p, n);
        block_window<classify>(b, last, bits_below(n));
        p += n;
    }
    block_end(b);
}

} // namespace

#endif
