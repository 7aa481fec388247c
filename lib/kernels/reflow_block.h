// SPDX-License-Identifier: MIT
// The block path, shared by every kernel: the rules over 64-byte windows in
// mask arithmetic, with the scalar work done once per output line, not once
// per byte. Each kernel file includes this with its own Kernel (how it
// classifies a window, copies the kept bytes and compresses the masks; see
// KernelDefaults) inside its own target region (kernels/target.h), and
// first defines SGFREFLOW_TARGET_BMI, SGFREFLOW_TARGET_BMI2 and
// SGFREFLOW_TARGET_POPCNT where the region has those instructions, for the
// bit helpers below. Everything here has internal linkage, so that no
// kernel's code is ever used by another.
//
// A window's bytes are classified at once into bit masks (bit i stands for
// byte i). From them, with the line's last held bytes standing in for the
// bytes before the window, each rule of the per-byte step becomes a mask of
// the same name (the rules and their names: reflow_rules.cpp):
// - value opens, value closes: a byte that is "[" or "]" and not escaped
//   leaves the scanner inside or outside a value whatever it was before,
//   and every other byte leaves it as it was; so in_value after byte i is a
//   set/reset flip-flop, which one addition computes (flip_flop). A byte is
//   escaped when it follows an odd run of kept backslashes, which a prefix
//   parity and one addition find for every byte at once (odd_runs), with
//   the parity of the run at the window's end carried to the next window;
// - wrap value opens: in_wrap_value the same way, set by "C[", reset with
//   the value;
// - white space outside values: the dropped bytes; all others are kept;
// - the break positions, each at the byte where the rule notes it: node
//   start, word boundary, and identifier after a value, which is noted on
//   the kept byte after the letter (the break is before the letter);
// - line end in a value.
// "The previous byte" of the rules is the previous kept byte, across dropped
// white space ("\ [", "C [x]", "] \n X["): an addition carries a mask over
// the dropped bytes (next_not_in), so every window stays on the block path.
//
// The kept bytes are copied behind the line, and then only the window's
// events are visited: the byte at which the line reaches the limit, the
// line ends, and, past the limit, the next break position (break). A break
// puts a line feed into the gathered text: one before the window at once,
// those among the window's bytes all together at the end. With a limit of
// 1 or less every break follows from the masks at once.
#ifndef SGFREFLOW_REFLOW_BLOCK_H
#define SGFREFLOW_REFLOW_BLOCK_H

#include "reflow_internal.h"

#include <cstdint>
#include <cstring>
#if defined(SGFREFLOW_TARGET_BMI) || defined(SGFREFLOW_TARGET_BMI2)
#include <immintrin.h>
#endif
#if defined(_MSC_VER) && !defined(__clang__)
#include <intrin.h>
#endif

// The hot path is one loop over the windows with the state in registers:
// everything it calls is inlined, but for the rare calls that hand the state
// over (a flush, and the end of the block), which take a copy of it, so
// that the state's address never escapes the loop.
#if defined(_MSC_VER) && !defined(__clang__)
#define SGFREFLOW_HOT __forceinline
#define SGFREFLOW_COLD __declspec(noinline)
#else
#define SGFREFLOW_HOT inline __attribute__((always_inline))
#define SGFREFLOW_COLD __attribute__((noinline))
#endif

namespace {

constexpr unsigned WINDOW = 64;

// The classes of the 64 bytes of a window, as a kernel's classify gives
// them: an object with a function for each class that returns its mask,
// called once each, where the rules need it, so that a kernel that holds the
// window in registers finds each class from the same loads only then:
// white(): " ", "\n", "\r"; open(): "["; close(): "]"; backslash(): "\\";
// c(): "C"; node(): ";"; space(): " "; line_feed(): "\n"; and
// upper_among(at): the bytes of at that are "A" to "Z". For the kernels that
// find each class by compares, Bytes holds the window and gives equal(c),
// the mask of the bytes equal to c, white() and upper().
template <class Bytes> struct ComparedClasses {
    Bytes bytes; // the window, in the kernel's registers
    SGFREFLOW_HOT std::uint64_t white() const
    {
        return bytes.white();
    }
    SGFREFLOW_HOT std::uint64_t open() const
    {
        return bytes.equal('[');
    }
    SGFREFLOW_HOT std::uint64_t close() const
    {
        return bytes.equal(']');
    }
    SGFREFLOW_HOT std::uint64_t backslash() const
    {
        return bytes.equal('\\');
    }
    SGFREFLOW_HOT std::uint64_t c() const
    {
        return bytes.equal('C');
    }
    SGFREFLOW_HOT std::uint64_t node() const
    {
        return bytes.equal(';');
    }
    SGFREFLOW_HOT std::uint64_t space() const
    {
        return bytes.equal(' ');
    }
    SGFREFLOW_HOT std::uint64_t line_feed() const
    {
        return bytes.equal('\n');
    }
    SGFREFLOW_HOT std::uint64_t upper_among(std::uint64_t at) const
    {
        return bytes.upper() & at;
    }
};

// The classes of a window as masks found at once, with the functions of
// ComparedClasses but for upper_among, which the kernel adds.
struct ClassMasks {
    std::uint64_t masks[8]; // by class, in the order of the functions below
    SGFREFLOW_HOT std::uint64_t white() const
    {
        return masks[0];
    }
    SGFREFLOW_HOT std::uint64_t open() const
    {
        return masks[1];
    }
    SGFREFLOW_HOT std::uint64_t close() const
    {
        return masks[2];
    }
    SGFREFLOW_HOT std::uint64_t backslash() const
    {
        return masks[3];
    }
    SGFREFLOW_HOT std::uint64_t c() const
    {
        return masks[4];
    }
    SGFREFLOW_HOT std::uint64_t node() const
    {
        return masks[5];
    }
    SGFREFLOW_HOT std::uint64_t space() const
    {
        return masks[6];
    }
    SGFREFLOW_HOT std::uint64_t line_feed() const
    {
        return masks[7];
    }
};

// The classes that Bytes gives, all found at once, when the window is
// classified: for a kernel whose compiler would otherwise fold the masks the
// rules apply into the compares themselves and so make the compares wait for
// the rules.
struct FoundClasses : ClassMasks {
    std::uint64_t upper; // "A" to "Z"
    template <class Bytes> static SGFREFLOW_HOT FoundClasses of(const Bytes& bytes)
    {
        std::uint64_t space = bytes.equal(' ');
        std::uint64_t line_feed = bytes.equal('\n');
        return {{{space | line_feed | bytes.equal('\r'), bytes.equal('['), bytes.equal(']'),
                  bytes.equal('\\'), bytes.equal('C'), bytes.equal(';'), space, line_feed}},
                bytes.upper()};
    }
    SGFREFLOW_HOT std::uint64_t upper_among(std::uint64_t at) const
    {
        return upper & at;
    }
};

// Return the index of the lowest set bit of a non-zero mask.
inline unsigned lowest_bit(std::uint64_t mask)
{
#if defined(_MSC_VER) && !defined(__clang__)
    unsigned long index = 0;
    _BitScanForward64(&index, mask);
    return static_cast<unsigned>(index);
#else
    return static_cast<unsigned>(__builtin_ctzll(mask));
#endif
}

// Return the index of the highest set bit of a non-zero mask.
inline unsigned highest_bit(std::uint64_t mask)
{
#if defined(_MSC_VER) && !defined(__clang__)
    unsigned long index = 0;
    _BitScanReverse64(&index, mask);
    return static_cast<unsigned>(index);
#else
    return 63u - static_cast<unsigned>(__builtin_clzll(mask));
#endif
}

// Return the index of the lowest set bit of mask, or 64 if it has none.
inline unsigned lowest_bit_or_64(std::uint64_t mask)
{
#if defined(SGFREFLOW_TARGET_BMI)
    return static_cast<unsigned>(_tzcnt_u64(mask));
#else
    return mask != 0 ? lowest_bit(mask) : 64;
#endif
}

// Return the mask of bits 0 to count - 1 (count up to 64).
inline std::uint64_t bits_below(unsigned count)
{
#if defined(SGFREFLOW_TARGET_BMI2)
    return _bzhi_u64(~std::uint64_t{0}, count);
#else
    return count >= 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << count) - 1;
#endif
}

// Return the number of set bits of mask.
inline unsigned count_bits(std::uint64_t mask)
{
#if defined(SGFREFLOW_TARGET_POPCNT) && defined(_MSC_VER) && !defined(__clang__)
#if defined(_M_ARM64)
    return static_cast<unsigned>(_CountOneBits64(mask));
#else
    return static_cast<unsigned>(__popcnt64(mask));
#endif
#elif defined(SGFREFLOW_TARGET_POPCNT)
    return static_cast<unsigned>(__builtin_popcountll(mask));
#else
    mask -= (mask >> 1) & 0x5555555555555555u;
    mask = (mask & 0x3333333333333333u) + ((mask >> 2) & 0x3333333333333333u);
    mask = (mask + (mask >> 4)) & 0x0F0F0F0F0F0F0F0Fu;
    return static_cast<unsigned>((mask * 0x0101010101010101u) >> 56);
#endif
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

// Return the parity of the bits of x from bit 0 up to each bit.
inline std::uint64_t prefix_parity(std::uint64_t x)
{
    x ^= x << 1;
    x ^= x << 2;
    x ^= x << 4;
    x ^= x << 8;
    x ^= x << 16;
    x ^= x << 32;
    return x;
}

// Return, for each byte, whether it ends a run of backslashes, or of
// backslashes and the bytes of through (which neither count nor end a run),
// that holds an odd number of backslashes: the byte after it is escaped. A
// run that reaches back to bit 0 counts odd_before (0 or 1) too, the
// parity of the run before the window. Each run starts from the parity of
// the bytes before it, which an addition carries over the run.
inline std::uint64_t odd_runs(std::uint64_t backslash, std::uint64_t through,
                              std::uint64_t odd_before)
{
    std::uint64_t run = backslash | through;
    std::uint64_t parity = prefix_parity(backslash);
    std::uint64_t odd_start = ((~run & (run >> 1) & parity) << 1) | odd_before;
    std::uint64_t start_parity = ((odd_start + run) ^ run) & run;
    return (parity ^ start_parity) & run;
}

// Return, for each bit of from, the lowest bit at or above it that is not in
// skip: the carry of an addition runs over the skipped bits.
inline std::uint64_t next_not_in(std::uint64_t from, std::uint64_t skip)
{
    return (from + skip) & ~skip;
}

// The block path's state: the line being built and the finished lines of
// the block before it, among the held bytes; offsets are from the first
// held byte (`held`). The line starts at line_start, which lies before
// held once bytes of an over-long line have been written.
struct Block {
    ReflowRun* state;
    unsigned char* held;     // the line's first held byte
    unsigned char* flush_at; // the held bytes are written out once dst reaches this
    unsigned char* dst;      // where the next kept byte goes
    std::int64_t limit;      // the line limit
    std::int64_t line_start; // offset of the line's first byte
    std::int64_t at_limit;   // the line has reached the limit once dst is here
    std::int64_t break_at;   // offset of the break position, or NO_BREAK
    std::int32_t written;    // leading held bytes already written
    bool in_value;           // inside a value after the last byte taken
    bool in_wrap_value;      // inside a comment value after it
    unsigned escapes;        // the state's escapes after it
};

// Return the block path's state for state's line.
inline Block block_begin(ReflowRun* state)
{
    Block b{};
    b.state = state;
    b.held = reflow_held(state);
    b.flush_at = b.held + HELD_CAPACITY - 512;
    b.dst = b.held + state->held_len;
    b.limit = state->line_limit;
    b.line_start = state->held_len - static_cast<std::int64_t>(state->line_len);
    b.at_limit = b.line_start + b.limit;
    b.break_at = state->break_at;
    b.written = state->written;
    b.in_value = state->in_value;
    b.in_wrap_value = state->in_wrap_value;
    b.escapes = state->escapes;
    return b;
}

// Return the offset of dst.
SGFREFLOW_HOT std::int64_t block_end_offset(const Block& b)
{
    return b.dst - b.held;
}

// Writes the finished lines and moves the line to the start of the held
// bytes.
// Past the limit with no break position known, every byte of the line but
// the last goes out on this line whatever follows (a break can still come
// before the last byte only), so those are written too and only the last
// HELD_LOOK_BACK bytes are kept, for the rules that look back.
SGFREFLOW_COLD void block_flush(Block& b)
{
    std::int64_t end = block_end_offset(b);
    bool past = b.break_at == NO_BREAK && end >= b.at_limit && end > b.line_start;
    std::int64_t done = past ? end - 1 : b.line_start;
    const auto look_back = static_cast<std::int64_t>(HELD_LOOK_BACK);
    if (done > b.written) {
        b.state->output.write(b.state->output.context, b.held + b.written,
                              static_cast<std::size_t>(done - b.written));
    }
    std::int64_t from =
        past ? end - (end - b.line_start < look_back ? end - b.line_start : look_back)
             : b.line_start;
    std::memmove(b.held, b.held + from, static_cast<std::size_t>(end - from));
    b.dst -= from;
    b.line_start -= from;
    b.at_limit -= from;
    if (b.break_at != NO_BREAK) {
        b.break_at -= from;
    }
    b.written = past ? static_cast<std::int32_t>(end - from - 1) : 0;
}

// Writes the finished lines and hands the line back to the state.
SGFREFLOW_COLD void block_end(Block b)
{
    block_flush(b);
    ReflowRun* s = b.state;
    s->held_len = static_cast<std::int32_t>(block_end_offset(b));
    s->line_len = static_cast<std::uint64_t>(block_end_offset(b) - b.line_start);
    s->break_at = static_cast<std::int32_t>(b.break_at);
    s->written = b.written;
    s->in_value = b.in_value;
    s->in_wrap_value = b.in_wrap_value;
    s->escapes = static_cast<std::uint8_t>(b.escapes);
}

// Takes the break, once the window's kept bytes are behind the line, the
// first of them at offset base: a break among the bytes gathered before the
// window moves them and the window's to make room for its line feed, and
// one among the window's bytes is marked in line_feeds (bit i: a line feed
// before the window's kept byte i), to be put in by block_put_line_feeds.
// The new line starts behind the line feed.
SGFREFLOW_HOT void block_take_break(Block& b, std::int64_t& base, std::uint64_t& line_feeds)
{
    if (b.break_at < base) {
        unsigned char* at = b.held + b.break_at;
        auto tail = static_cast<std::size_t>(b.dst - at);
        if (tail <= 64) {
            // Moved as a whole, through registers; what is written past the
            // line's end is overwritten later.
            unsigned char moved[64];
            std::memcpy(moved, at, 64);
            std::memcpy(at + 1, moved, 64);
        } else {
            std::memmove(at + 1, at, tail);
        }
        *at = '\n';
        b.dst++;
    } else {
        line_feeds |= std::uint64_t{1} << (b.break_at - base);
    }
    base++;
    b.line_start = b.break_at + 1;
    b.at_limit = b.line_start + b.limit;
    b.break_at = NO_BREAK;
}

// Writes the finished lines, on a copy of the state.
SGFREFLOW_COLD Block block_flushed(Block b)
{
    block_flush(b);
    return b;
}

// Returns keep's stretches of set bits one by one, lowest first: from
// holds the first bit of the stretch and the result the bit past it.
// Removes the stretch from keep.
SGFREFLOW_HOT unsigned next_stretch(std::uint64_t& keep, unsigned& from)
{
    from = lowest_bit(keep);
    // Adding the lowest set bit carries through the lowest stretch of set
    // bits and stops just past it.
    std::uint64_t carried = keep + (keep & (~keep + 1));
    std::uint64_t past = carried & ~keep;
    keep &= carried;
    return past != 0 ? lowest_bit(past) : WINDOW;
}

// Copies the bytes of window that keep marks to dst, each stretch in one or
// two 32-byte pieces: up to 31 bytes past the window and past what is
// copied may be read and written.
SGFREFLOW_HOT unsigned char* copy_kept_by_stretches(unsigned char* dst, const unsigned char* window,
                                                    std::uint64_t keep)
{
    while (keep != 0) {
        unsigned from = 0;
        unsigned past = next_stretch(keep, from);
        std::memcpy(dst, window + from, 32);
        if (past - from > 32) {
            std::memcpy(dst + 32, window + from + 32, 32);
        }
        dst += past - from;
    }
    return dst;
}

// Copies the first kept bytes of src to dst with a line feed before each
// that line_feeds marks; up to 64 bytes past them may be read and 32 past
// what is copied written.
SGFREFLOW_HOT unsigned char* copy_with_line_feeds(unsigned char* dst, const unsigned char* src,
                                                  unsigned kept, std::uint64_t line_feeds)
{
    unsigned from = 0;
    for (;;) {
        unsigned to = line_feeds != 0 ? lowest_bit(line_feeds) : kept;
        std::memcpy(dst, src + from, 32);
        if (to - from > 32) {
            std::memcpy(dst + 32, src + from + 32, 32);
        }
        dst += to - from;
        if (line_feeds == 0) {
            return dst;
        }
        *dst++ = '\n';
        line_feeds &= line_feeds - 1;
        from = to;
    }
}

// The break positions of a window and where each lies.
struct Breaks {
    std::uint64_t at;     // bits where a break position is noted
    std::uint64_t letter; // of those, the ones before the previous kept byte
};

// The break positions and line ends of a window, with bit k standing for
// the window's kept byte k.
struct KeptEvents {
    std::uint64_t breaks; // where a break position is noted
    std::uint64_t letter; // of those, the ones before the previous kept byte
    std::uint64_t ends;   // line ends inside values
};

#if defined(SGFREFLOW_TARGET_BMI2)
// Return the masks of the kept bytes only, each by one bit extraction.
SGFREFLOW_HOT KeptEvents compress_by_pext(std::uint64_t keep, const Breaks& breaks,
                                          std::uint64_t line_ends)
{
    return KeptEvents{_pext_u64(breaks.at, keep), _pext_u64(breaks.letter, keep),
                      _pext_u64(line_ends, keep)};
}
#endif

// Return the masks of the kept bytes only, without a processor's bit
// extraction: each stretch of kept bytes moves down over the dropped ones.
SGFREFLOW_HOT KeptEvents compress_by_stretches(std::uint64_t keep, const Breaks& breaks,
                                               std::uint64_t line_ends)
{
    KeptEvents k{};
    unsigned to_bit = 0;
    while (keep != 0) {
        unsigned from = 0;
        unsigned past = next_stretch(keep, from);
        std::uint64_t in = bits_below(past - from);
        k.breaks |= ((breaks.at >> from) & in) << to_bit;
        k.letter |= ((breaks.letter >> from) & in) << to_bit;
        k.ends |= ((line_ends >> from) & in) << to_bit;
        to_bit += past - from;
    }
    return k;
}

// Return the offset of the break position noted at the byte at offset
// noted, or NO_BREAK when it may not be taken on the line. A break before an
// identifier (`identifier` 1) is noted one kept byte late, and needs the
// three bytes its rule looks back at on the line; every break needs
// something before it on the line.
SGFREFLOW_HOT std::int64_t break_offset(const Block& b, std::int64_t noted,
                                        std::uint64_t identifier)
{
    auto late = static_cast<std::int64_t>(identifier);
    std::int64_t at = noted - late;
    return at > b.line_start + late ? at : NO_BREAK;
}

// break_offset of the break position at the window's input byte e (a bit
// of breaks.at), whose kept byte follows those of keep below it.
SGFREFLOW_HOT std::int64_t window_break_offset(const Block& b, std::int64_t base,
                                               std::uint64_t keep, const Breaks& breaks, unsigned e)
{
    return break_offset(b, base + count_bits(keep & bits_below(e)), (breaks.letter >> e) & 1u);
}

// Takes the window's events in order, once its `kept` kept bytes are
// behind the line, the first at offset base. Returns where line feeds go
// among them (see block_take_break).
SGFREFLOW_HOT std::uint64_t block_lines(Block& b, std::int64_t base, unsigned kept,
                                        const KeptEvents& k)
{
    std::uint64_t line_feeds = 0;
    unsigned next = 0; // the first kept byte not yet taken
    for (;;) {
        std::uint64_t from = ~bits_below(next);
        std::uint64_t ends = k.ends & from;
        // The kept byte with which the line reaches the limit.
        std::int64_t limit_byte = b.at_limit - 1 - base;
        if (((k.breaks | ends) & from) == 0 && (limit_byte >= kept || b.break_at == NO_BREAK)) {
            return line_feeds; // nothing more happens in this window
        }
        unsigned end = lowest_bit_or_64(ends);
        if (limit_byte >= next) {
            // (Without branches where the outcome is hard to foresee.)
            bool reached = (static_cast<unsigned>(limit_byte < end) &
                            static_cast<unsigned>(limit_byte < kept)) != 0;
            unsigned upto_bit = reached ? static_cast<unsigned>(limit_byte) + 1 : end;
            // The latest break position noted up to the limit or the line
            // end is remembered; at the limit it is taken.
            std::uint64_t noted = k.breaks & from & bits_below(upto_bit);
            unsigned e = highest_bit(noted | 1u);
            std::int64_t at = break_offset(b, base + e, (k.letter >> e) & 1u);
            bool take =
                (static_cast<unsigned>(noted != 0) & static_cast<unsigned>(at != NO_BREAK)) != 0;
            b.break_at = take ? at : b.break_at;
            if (reached) {
                next = static_cast<unsigned>(limit_byte) + 1;
                if (b.break_at != NO_BREAK) {
                    block_take_break(b, base, line_feeds);
                }
                continue;
            }
        } else {
            // Past the limit with no break position: the first one found
            // is taken at once.
            std::uint64_t noted = k.breaks & from & bits_below(end);
            bool taken = false;
            while (noted != 0) {
                unsigned e = lowest_bit(noted);
                std::int64_t at = break_offset(b, base + e, (k.letter >> e) & 1u);
                if (at != NO_BREAK) {
                    b.break_at = at;
                    block_take_break(b, base, line_feeds);
                    next = e + 1;
                    taken = true;
                    break;
                }
                noted &= noted - 1;
            }
            if (taken) {
                continue;
            }
        }
        if (end == WINDOW) {
            return line_feeds;
        }
        // A line end inside a value: the line ends here, and the new line
        // is empty, with no break position. Up to the next break position
        // nothing but the line ends happens, so the last of them before it
        // is where the line starts.
        std::uint64_t breaks_after = k.breaks & ~bits_below(end);
        end = highest_bit(ends & bits_below(lowest_bit_or_64(breaks_after)));
        b.line_start = base + end + 1;
        b.at_limit = b.line_start + b.limit;
        b.break_at = NO_BREAK;
        next = end + 1;
    }
}

// block_lines for the window that most lines end in: no line end inside a
// value, and the line reaches the limit at the window's kept byte
// limit_byte, with a break position known by then, after which the new
// line does not reach the limit in the window. Takes that break, remembers
// the latest break position after the limit byte, and returns true; in any
// other case changes nothing and returns false.
SGFREFLOW_HOT bool block_break_at_limit(Block& b, std::int64_t& base, unsigned kept,
                                        std::int64_t limit_byte, const KeptEvents& k,
                                        std::uint64_t& line_feeds)
{
    std::uint64_t upto = bits_below(static_cast<unsigned>(limit_byte) + 1);
    std::uint64_t noted = k.breaks & upto;
    unsigned e = highest_bit(noted | 1u);
    std::int64_t here = break_offset(b, base + e, (k.letter >> e) & 1u);
    std::int64_t at = noted != 0 && here != NO_BREAK ? here : b.break_at;
    if (at == NO_BREAK || at + b.limit <= base + kept) {
        return false;
    }
    b.break_at = at;
    block_take_break(b, base, line_feeds);
    std::uint64_t later = k.breaks & ~upto;
    unsigned f = highest_bit(later | 1u);
    std::int64_t next = break_offset(b, base + f, (k.letter >> f) & 1u);
    b.break_at = later != 0 ? next : NO_BREAK;
    return true;
}

// block_lines where every break position is taken the moment it is noted,
// as with a limit of 1 or less: a line holds at least one byte once it has
// a break position. With no break position known before the window, all of
// the window's breaks then follow from the masks: a break position is
// taken unless it is where a line starts (after a line end, or the line
// before the window when that is empty), and one before a letter unless
// its "]" is where a line starts, after a line end or a break taken before
// it ("C[a ]X"). (A letter itself never starts a line but by its own break:
// the byte before it is a "]".)
SGFREFLOW_HOT std::uint64_t block_lines_at_every_break(Block& b, std::int64_t base,
                                                       const KeptEvents& k)
{
    std::int64_t start = b.line_start - base; // 0 or less
    std::uint64_t letters = k.breaks & k.letter;
    if ((letters & 1u) != 0 && start < -2) {
        // Before the letter that was the last byte before the window.
        b.break_at = base - 1;
        std::uint64_t none = 0;
        block_take_break(b, base, none);
    }
    // Bit i: kept byte i begins a line (bit 64: the byte after the window).
    std::uint64_t starts = (k.ends << 1) | (start == 0 ? 1u : 0u);
    std::uint64_t taken = k.breaks & ~k.letter & ~starts;
    starts |= taken;
    std::uint64_t taken_letters = (letters >> 1) & ~((starts << 1) | (start == -1 ? 1u : 0u));
    taken |= taken_letters;
    starts |= taken_letters;
    if ((k.ends >> 63) != 0) {
        // After a line end at the window's last byte.
        b.line_start = base + WINDOW + count_bits(taken);
    } else if (starts != 0) {
        // Kept byte i begins the line, behind the line feeds up to it.
        unsigned i = highest_bit(starts);
        b.line_start = base + i + count_bits(taken & bits_below(i + 1));
    }
    b.at_limit = b.line_start + b.limit;
    return taken;
}

// What a kernel has unless it says otherwise: the stretches of kept bytes
// for the copy and for the compression of the masks. A kernel derives from
// this and hides what it does its own way.
struct KernelDefaults {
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

// Puts the line feeds of the breaks taken among the window's kept bytes in
// (see block_take_break); the kept bytes are the last `kept` bytes behind
// the line, and p the window, kept bytes and all.
SGFREFLOW_HOT void block_put_line_feeds(Block& b, const unsigned char* p, std::uint64_t keep,
                                        unsigned kept, std::uint64_t line_feeds)
{
    unsigned char* start = b.dst - kept;
    if ((line_feeds & (line_feeds - 1)) == 0) {
        // One, the most a line of more than 64 bytes has in a window: the
        // bytes after it move up by one through registers.
        unsigned char* at = start + lowest_bit(line_feeds);
        unsigned char moved[WINDOW];
        std::memcpy(moved, at, WINDOW);
        std::memcpy(at + 1, moved, WINDOW);
        *at = '\n';
        b.dst++;
        return;
    }
    // Many: each stretch between them copied in place, from the window
    // itself where every byte is kept, else from a copy of the kept bytes.
    alignas(32) unsigned char kept_bytes[WINDOW + 32];
    const unsigned char* from = p;
    if (keep != ~std::uint64_t{0}) {
        std::memcpy(kept_bytes, start, WINDOW);
        from = kept_bytes;
    }
    b.dst = copy_with_line_feeds(start, from, kept, line_feeds);
}

// Return the state's escapes after a window: whether the byte after it is
// escaped, by the run that ends at its last byte (odd, the runs on the side
// of a value where that byte is), and whether the last two kept bytes are,
// of the window or, where it kept fewer, before it.
SGFREFLOW_HOT unsigned block_escapes_after(unsigned escapes_before, std::uint64_t keep,
                                           std::uint64_t escaped, std::uint64_t odd, unsigned last)
{
    auto next = static_cast<unsigned>((odd >> last) & 1u);
    unsigned recent = (escapes_before >> 1) & 3u; // bit 0: the last kept byte
    if (keep != 0) {
        unsigned i = highest_bit(keep);
        std::uint64_t rest = keep & ~(std::uint64_t{1} << i);
        unsigned before_last =
            rest != 0 ? static_cast<unsigned>((escaped >> highest_bit(rest)) & 1u) : recent & 1u;
        recent = static_cast<unsigned>((escaped >> i) & 1u) | (before_last << 1);
    }
    return next | (recent << 1);
}

// Takes one window of 64 bytes at p, of which the bytes that valid marks
// are input (the others are 0); 32 bytes past the window may be read.
// Kernel::classify gives the classes of the window's bytes (see
// ComparedClasses), Kernel::copy_kept copies the kept ones behind the line, and Kernel::compress
// keeps the bits of the kept bytes of the break and line end masks. Each rule of the per-byte step
// is a mask of the same name (see reflow_rules.cpp). every_break: the limit is 1 or less.
template <class Kernel, bool every_break>
SGFREFLOW_HOT void block_window(Block& b, const unsigned char* p, std::uint64_t valid)
{
    const auto w = Kernel::classify(p);
    const unsigned char prev = b.dst[-1];
    const bool value_before = b.in_value;
    const bool wrap_before = b.in_wrap_value;
    const unsigned escapes_before = b.escapes;

    // Value opens, value closes: an escaped "[" or "]" neither opens nor
    // closes. The run of kept backslashes before a byte is a run of the
    // bytes before it: inside a value every byte is kept, and outside one
    // the dropped white space neither counts nor ends a run. A "[" stands
    // outside a value exactly when the white space before it is dropped,
    // and a "[" inside one changes nothing, so for a "[" the run through
    // white space decides. A "]" changes the state only inside a value,
    // where nothing is dropped. A run holds no bracket, so it lies wholly
    // inside or outside a value, and the parity carried in from the window
    // before is right for both. Most windows hold no backslash, and then
    // nothing is escaped.
    std::uint64_t odd_in_value = 0;
    std::uint64_t odd_outside = 0;
    std::uint64_t escaped_in_value = 0;
    std::uint64_t escaped_outside = 0;
    const std::uint64_t backslash = w.backslash();
    const std::uint64_t white = w.white();
    const std::uint64_t open = w.open();
    const std::uint64_t close = w.close();
    if ((backslash | escapes_before) != 0) {
        const std::uint64_t odd_before = escapes_before & 1u;
        odd_in_value = odd_runs(backslash, 0, odd_before);
        odd_outside = odd_runs(backslash, white, odd_before);
        escaped_in_value = (odd_in_value << 1) | odd_before;
        escaped_outside = (odd_outside << 1) | odd_before;
    }
    std::uint64_t value_opens = open & ~escaped_outside;
    std::uint64_t value_closes = close & ~escaped_in_value;
    std::uint64_t in_value = flip_flop(value_opens, value_closes, value_before);
    // White space outside values: the dropped bytes.
    std::uint64_t white_outside = white & ~in_value & valid;
    std::uint64_t keep = valid & ~white_outside;
    // Which bytes are escaped, each by the run its side of a value decides.
    std::uint64_t in_value_before = (in_value << 1) | (value_before ? 1u : 0u);
    std::uint64_t escaped =
        (escaped_in_value & in_value_before) | (escaped_outside & ~in_value_before);
    // With the dropped bytes known, each byte's previous kept byte: the
    // carry runs from the byte after a kept one over the dropped bytes.
    std::uint64_t after_kept_c = next_not_in((w.c() << 1) | (prev == 'C' ? 1u : 0u), white_outside);
    // Wrap value opens: "C[", inside a value too.
    std::uint64_t wrap_value_opens = open & after_kept_c;
    std::uint64_t in_wrap_value = flip_flop(wrap_value_opens, value_closes, wrap_before);

    // Node start: a ";" outside values.
    std::uint64_t node_start = w.node() & ~in_value;
    // Word boundary: the byte after a space in a wrap value.
    std::uint64_t word_boundary =
        ((w.space() & in_wrap_value) << 1) | (wrap_before && prev == ' ' ? 1u : 0u);
    // Identifier after a value: a letter that is the first kept byte after
    // a "]" outside values that is not escaped, noted on the kept byte
    // after it. Bits 1 and 2 of escapes tell whether the line's last two
    // bytes are escaped. (The tests of the line's last bytes are combined
    // without branches.)
    const unsigned outside_before = value_before ? 0u : 1u;
    const unsigned close_before =
        static_cast<unsigned>(prev == ']') & static_cast<unsigned>((escapes_before & 2u) == 0);
    std::uint64_t after_close =
        ((close & ~escaped & ~in_value) << 1) | (close_before & outside_before);
    std::uint64_t letters = w.upper_among(next_not_in(after_close, white_outside) & valid);
    const unsigned letter_before =
        outside_before & static_cast<unsigned>(static_cast<unsigned char>(prev - 'A') < 26) &
        static_cast<unsigned>(b.dst[-2] == ']') & static_cast<unsigned>((escapes_before & 4u) == 0);
    std::uint64_t identifier_after_value =
        next_not_in((letters << 1) | letter_before, white_outside) & valid;
    // Line end in a value.
    const std::uint64_t line_feed = w.line_feed();
    std::uint64_t line_end_in_value = line_feed & in_value & valid;

    // A word boundary at a line end is overwritten by the line end.
    Breaks breaks{};
    breaks.at = (node_start | (word_boundary & ~line_feed) | identifier_after_value) & valid;
    breaks.letter = identifier_after_value & ~(node_start | word_boundary);

    unsigned last = highest_bit(valid);
    b.in_value = ((in_value >> last) & 1u) != 0;
    b.in_wrap_value = ((in_wrap_value >> last) & 1u) != 0;
    if ((backslash | escapes_before) != 0) {
        b.escapes = block_escapes_after(escapes_before, keep, escaped,
                                        b.in_value ? odd_in_value : odd_outside, last);
    }

    std::int64_t base = block_end_offset(b);
    if (keep == ~std::uint64_t{0}) {
        std::memcpy(b.dst, p, WINDOW);
        b.dst += WINDOW;
    } else {
        b.dst = Kernel::copy_kept(b.dst, p, keep);
    }
    auto kept = static_cast<unsigned>(block_end_offset(b) - base);
    // The kept byte of the window with which the line reaches the limit.
    std::int64_t limit_byte = b.at_limit - 1 - base;
    if (line_end_in_value == 0 && limit_byte >= kept) {
        // The line does not reach the limit in this window: only the latest
        // break position is remembered.
        if (breaks.at != 0) {
            unsigned e = highest_bit(breaks.at);
            std::int64_t at = window_break_offset(b, base, keep, breaks, e);
            if (at != NO_BREAK) {
                b.break_at = at;
            }
        }
        return;
    }
    if (line_end_in_value != 0 && !every_break && b.limit >= WINDOW &&
        limit_byte >= count_bits(keep & bits_below(lowest_bit(line_end_in_value)))) {
        // The line ends at the window's first line end before it reaches
        // the limit, and no line after it can reach the limit in the
        // window: the last line end starts the line, and the latest break
        // position after it is remembered.
        unsigned end = highest_bit(line_end_in_value);
        b.line_start = base + count_bits(keep & bits_below(end)) + 1;
        b.at_limit = b.line_start + b.limit;
        std::uint64_t later = breaks.at & ~bits_below(end + 1);
        unsigned e = highest_bit(later | 1u);
        std::int64_t at = window_break_offset(b, base, keep, breaks, e);
        b.break_at = later != 0 ? at : NO_BREAK;
        return;
    }
    if ((breaks.at | line_end_in_value) == 0 && b.break_at == NO_BREAK) {
        return; // past the limit, with no break position and no line end
    }
    KeptEvents events = Kernel::compress(keep, breaks, line_end_in_value);
    std::uint64_t line_feeds = 0;
    if (every_break || line_end_in_value != 0 || limit_byte < 0 ||
        !block_break_at_limit(b, base, kept, limit_byte, events, line_feeds)) {
        line_feeds = every_break && b.break_at == NO_BREAK
                         ? block_lines_at_every_break(b, base, events)
                         : block_lines(b, base, kept, events);
    }
    if (line_feeds != 0) {
        block_put_line_feeds(b, p, keep, kept, line_feeds);
    }
}

// The windows of size bytes: whole windows straight from the input, and the
// last bytes in a window padded with zeros. every_break: the limit is 1 or
// less (see block_lines_at_every_break).
template <class Kernel, bool every_break>
SGFREFLOW_HOT void block_windows(Block& b, const unsigned char* data, std::size_t size)
{
    const unsigned char* p = data;
    const unsigned char* const end = data + size;
    while (end - p >= static_cast<std::ptrdiff_t>(WINDOW + 32)) {
        if (b.dst >= b.flush_at) {
            b = block_flushed(b);
        }
        block_window<Kernel, every_break>(b, p, ~std::uint64_t{0});
        p += WINDOW;
    }
    while (p < end) {
        if (b.dst >= b.flush_at) {
            b = block_flushed(b);
        }
        alignas(32) unsigned char last[WINDOW + 32] = {};
        auto n =
            static_cast<unsigned>(end - p < static_cast<std::ptrdiff_t>(WINDOW) ? end - p : WINDOW);
        std::memcpy(last, p, n);
        block_window<Kernel, every_break>(b, last, bits_below(n));
        p += n;
    }
}

// The block path over size bytes, with the windows' loop made for limits
// of 1 or less apart from the other one.
template <class Kernel>
void block_path(ReflowRun* state, const unsigned char* data, std::size_t size)
{
    Block b = block_begin(state);
    if (b.limit <= 1) {
        block_windows<Kernel, true>(b, data, size);
    } else {
        block_windows<Kernel, false>(b, data, size);
    }
    block_end(b);
}

} // namespace

#endif
