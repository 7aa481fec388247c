#include "reflow.h"

#include <cstring>

#if defined(__SSE2__) && !defined(SGFREFLOW_PORTABLE)
#include <emmintrin.h>
#define SGFREFLOW_SSE2 1
// AVX2 classifies a window in half the steps; it is used only where the
// processor has it, and SGFREFLOW_NO_AVX2 leaves it out (to test the rest).
#if defined(__x86_64__) && defined(__GNUC__) && !defined(SGFREFLOW_NO_AVX2)
#include <immintrin.h>
#define SGFREFLOW_AVX2 1
#endif
#endif

// The engine keeps the line's held bytes at line(s)[0 .. pending_len); the
// first `written` of them have been written already and are kept only for
// the rules that look back. Between calls nothing else is held.
//
// reflow_char applies the rules to one byte and writes each line as soon as
// it is finished. reflow_chars gives the same output for a block, faster:
// it gathers the finished lines of the block in pending behind one another
// (a break puts a line feed into the gathered text) and writes them once,
// when pending is full and at the end of the call; and it takes the input in
// 64-byte windows whose bytes are classified at once (see simple_run), so
// that most bytes need no test of their own.

#if defined(__GNUC__)
#define SGFREFLOW_ALWAYS_INLINE __attribute__((always_inline))
#else
#define SGFREFLOW_ALWAYS_INLINE
#endif

namespace {

// Return the first held byte of the line.
inline unsigned char* line(ReflowState* s)
{
    return s->pending + PENDING_LOOK_BACK;
}

// Return whether c is dropped when it stands outside a value.
inline bool is_outside_space(unsigned char c)
{
    return c == ' ' || c == '\n' || c == '\r';
}

// Return whether c is an upper-case ASCII letter.
inline bool is_upper(unsigned char c)
{
    return c >= 'A' && c <= 'Z';
}

// Return how many more bytes the line takes before it reaches the limit
// (0 or less once it has).
inline std::int64_t room(const ReflowState* s)
{
    return s->line_limit - static_cast<std::int64_t>(s->line_len);
}

// Hands size bytes to the output.
inline void emit(ReflowState* s, const unsigned char* data, std::size_t size)
{
    if (size > 0) {
        s->output.write(s->output.context, data, size);
    }
}

// Writes the held bytes not yet written that stand before index `to`, and a
// line feed. The line feed is put behind them in the buffer for the call, so
// that a line goes out in one piece.
void write_line(ReflowState* s, std::int32_t to)
{
    unsigned char* held = line(s);
    unsigned char saved = held[to];
    held[to] = '\n';
    s->output.write(s->output.context, held + s->written,
                    static_cast<std::size_t>(to - s->written + 1));
    held[to] = saved;
}

// Takes the break: writes the line before break_at and keeps the rest as the
// new line.
void take_break(ReflowState* s)
{
    write_line(s, s->break_at);
    std::int32_t rest = s->pending_len - s->break_at;
    std::memmove(line(s), line(s) + s->break_at, static_cast<std::size_t>(rest));
    s->pending_len = rest;
    s->written = 0;
    s->line_len = static_cast<std::uint64_t>(rest);
    s->break_at = NO_BREAK;
}

// A line end inside a value: the line ends here. The new line is empty, and
// a break with nothing before it would only write an empty line, so no break
// position is known.
void end_line_in_value(ReflowState* s)
{
    write_line(s, s->pending_len);
    s->pending_len = 0;
    s->written = 0;
    s->line_len = 0;
    s->break_at = NO_BREAK;
}

// Once the line has reached the limit with no break position known, every
// byte of it but the last goes out on this line whatever follows: the only
// break position that can still turn up before a byte already held is the
// one before the last byte (a letter after "]"). Writes those bytes and keeps
// the last three.
void release_past_limit(ReflowState* s)
{
    std::int32_t n = s->pending_len;
    if (n - s->written <= 1) {
        return;
    }
    emit(s, line(s) + s->written, static_cast<std::size_t>(n - 1 - s->written));
    std::int32_t keep = n < 3 ? n : 3;
    std::memmove(line(s), line(s) + n - keep, static_cast<std::size_t>(keep));
    s->pending_len = keep;
    s->written = keep - 1;
}

// Breaks or releases bytes once the line has reached the limit.
inline void check_limit(ReflowState* s)
{
    if (room(s) > 0) {
        return;
    }
    if (s->break_at != NO_BREAK) {
        take_break(s);
        if (room(s) > 0) {
            return;
        }
    }
    release_past_limit(s);
}

// The per-byte step. The rules run in order, each seeing the state the
// earlier ones left; "the previous byte" is always the last held byte of the
// line, never a dropped one, and looking back past the start of the line
// finds a 0.
inline void step(ReflowState* s, unsigned char c)
{
    // White space outside values is dropped and changes nothing.
    if (!s->in_value && is_outside_space(c)) {
        return;
    }
    unsigned char* held = line(s);
    std::int32_t n = s->pending_len;
    unsigned char prev = held[n - 1];
    // In a comment value the line may break before the byte after a space.
    if (s->in_wrap_value && prev == ' ') {
        s->break_at = n;
    }
    // Outside values the line may break before a letter that follows a
    // closed value; this is seen on the byte after the letter, and only
    // when three bytes are there to look back at.
    if (!s->in_value && held[n - 2] == ']' && is_upper(prev) && n >= 3 && held[n - 3] != '\\') {
        s->break_at = n - 1;
    }
    if (c == '[') {
        // "C[" opens a comment value, inside a value too and whatever comes
        // before the C; any other unescaped "[" opens a plain value.
        if (prev == 'C') {
            s->in_value = true;
            s->in_wrap_value = true;
        } else if (prev != '\\') {
            s->in_value = true;
        }
    } else if (c == ']' && s->in_value && prev != '\\') {
        s->in_value = false;
        s->in_wrap_value = false;
    }
    // Outside values the line may break before a node, unless nothing
    // stands before it on the line.
    if (!s->in_value && c == ';') {
        s->break_at = n > 0 ? n : NO_BREAK;
    }
    if (c == '\n') {
        end_line_in_value(s);
    } else {
        held[n] = c;
        s->pending_len = n + 1;
        s->line_len++;
    }
    check_limit(s);
}

// The classes of bytes outside values.
enum OutsideClass : unsigned char { ORDINARY, DROPPED, OPEN, NODE, CLOSE };

struct OutsideTable {
    unsigned char of[256];
};

constexpr OutsideTable make_outside_table()
{
    OutsideTable table{};
    table.of[static_cast<unsigned char>(' ')] = DROPPED;
    table.of[static_cast<unsigned char>('\n')] = DROPPED;
    table.of[static_cast<unsigned char>('\r')] = DROPPED;
    table.of[static_cast<unsigned char>('[')] = OPEN;
    table.of[static_cast<unsigned char>(';')] = NODE;
    table.of[static_cast<unsigned char>(']')] = CLOSE;
    return table;
}

constexpr OutsideTable OUTSIDE = make_outside_table();

// Return whether the line that ends at dst (its first byte at start) ends in
// a letter after a "]" that no backslash escapes: the line may then break
// before that letter.
inline bool ends_in_identifier(const unsigned char* start, const unsigned char* dst)
{
    return dst[-2] == ']' && is_upper(dst[-1]) && dst - start >= 3 && dst[-3] != '\\';
}

// The bytes of a 64-byte window that the rules outside comment values look
// at, as bit masks: bit i stands for byte i.
struct Window {
    std::uint64_t open;      // "["
    std::uint64_t close;     // "]"
    std::uint64_t node;      // ";"
    std::uint64_t blank;     // space and carriage return
    std::uint64_t space;     // space
    std::uint64_t line_feed; // line feed
    std::uint64_t backslash; // "\\"
    std::uint64_t c;         // "C"
    std::uint64_t upper;     // "A" to "Z"
    std::uint64_t parity;    // bit i: the parity of the brackets in bytes 0 to i
};

constexpr std::size_t WINDOW = 64;

// Return the mask whose bit i is the parity of bits 0 to i of mask.
inline std::uint64_t prefix_parity(std::uint64_t mask)
{
    mask ^= mask << 1;
    mask ^= mask << 2;
    mask ^= mask << 4;
    mask ^= mask << 8;
    mask ^= mask << 16;
    mask ^= mask << 32;
    return mask;
}

// Return the classes of the 64 bytes at p.
inline Window classify(const unsigned char* p)
{
    Window w{};
#if SGFREFLOW_SSE2
    const __m128i* in = reinterpret_cast<const __m128i*>(p);
    const __m128i v0 = _mm_loadu_si128(in);
    const __m128i v1 = _mm_loadu_si128(in + 1);
    const __m128i v2 = _mm_loadu_si128(in + 2);
    const __m128i v3 = _mm_loadu_si128(in + 3);
    // The 64 bits of a byte-wise test done on the four parts.
    auto bits = [](__m128i t0, __m128i t1, __m128i t2, __m128i t3) {
        auto part = [](__m128i t) {
            return static_cast<std::uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(t)));
        };
        return part(t0) | part(t1) << 16 | part(t2) << 32 | part(t3) << 48;
    };
    auto equal = [&](char c) {
        const __m128i k = _mm_set1_epi8(c);
        return bits(_mm_cmpeq_epi8(v0, k), _mm_cmpeq_epi8(v1, k), _mm_cmpeq_epi8(v2, k),
                    _mm_cmpeq_epi8(v3, k));
    };
    auto upper = [](__m128i v) {
        __m128i from_a = _mm_sub_epi8(v, _mm_set1_epi8('A'));
        return _mm_cmpeq_epi8(_mm_min_epu8(from_a, _mm_set1_epi8(25)), from_a);
    };
    w.open = equal('[');
    w.close = equal(']');
    w.node = equal(';');
    w.space = equal(' ');
    w.blank = w.space | equal('\r');
    w.line_feed = equal('\n');
    w.backslash = equal('\\');
    w.c = equal('C');
    w.upper = bits(upper(v0), upper(v1), upper(v2), upper(v3));
#else
    for (unsigned i = 0; i < WINDOW; i++) {
        unsigned char c = p[i];
        std::uint64_t bit = std::uint64_t{1} << i;
        w.open |= c == '[' ? bit : 0;
        w.close |= c == ']' ? bit : 0;
        w.node |= c == ';' ? bit : 0;
        w.space |= c == ' ' ? bit : 0;
        w.blank |= c == ' ' || c == '\r' ? bit : 0;
        w.line_feed |= c == '\n' ? bit : 0;
        w.backslash |= c == '\\' ? bit : 0;
        w.c |= c == 'C' ? bit : 0;
        w.upper |= is_upper(c) ? bit : 0;
    }
#endif
    w.parity = prefix_parity(w.open | w.close);
    return w;
}

#if SGFREFLOW_AVX2
#define SGFREFLOW_TARGET_AVX2 __attribute__((target("avx2")))

// Return the 64 bits of a byte-wise test done on two 32-byte halves.
SGFREFLOW_TARGET_AVX2 inline std::uint64_t bits_avx2(__m256i low, __m256i high)
{
    auto low_bits32 = static_cast<std::uint32_t>(_mm256_movemask_epi8(low));
    auto high_bits32 = static_cast<std::uint32_t>(_mm256_movemask_epi8(high));
    return static_cast<std::uint64_t>(low_bits32) | static_cast<std::uint64_t>(high_bits32) << 32;
}

// Return the bits of the bytes equal to c among the 64 bytes in v0 and v1.
SGFREFLOW_TARGET_AVX2 inline std::uint64_t equal_avx2(__m256i v0, __m256i v1, char c)
{
    const __m256i k = _mm256_set1_epi8(c);
    return bits_avx2(_mm256_cmpeq_epi8(v0, k), _mm256_cmpeq_epi8(v1, k));
}

// Return the bits of the upper-case letters among the 64 bytes in v0 and v1.
SGFREFLOW_TARGET_AVX2 inline std::uint64_t upper_avx2(__m256i v0, __m256i v1)
{
    const __m256i a = _mm256_set1_epi8('A');
    const __m256i z = _mm256_set1_epi8(25);
    __m256i from_a0 = _mm256_sub_epi8(v0, a);
    __m256i from_a1 = _mm256_sub_epi8(v1, a);
    return bits_avx2(_mm256_cmpeq_epi8(_mm256_min_epu8(from_a0, z), from_a0),
                     _mm256_cmpeq_epi8(_mm256_min_epu8(from_a1, z), from_a1));
}

// Return the classes of the 64 bytes at p, as classify does, with AVX2.
SGFREFLOW_TARGET_AVX2 Window classify_avx2(const unsigned char* p)
{
    const __m256i v0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
    const __m256i v1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 32));
    Window w{};
    w.open = equal_avx2(v0, v1, '[');
    w.close = equal_avx2(v0, v1, ']');
    w.node = equal_avx2(v0, v1, ';');
    w.space = equal_avx2(v0, v1, ' ');
    w.blank = w.space | equal_avx2(v0, v1, '\r');
    w.line_feed = equal_avx2(v0, v1, '\n');
    w.backslash = equal_avx2(v0, v1, '\\');
    w.c = equal_avx2(v0, v1, 'C');
    w.upper = upper_avx2(v0, v1);
    w.parity = prefix_parity(w.open | w.close);
    return w;
}

// Whether this processor runs AVX2.
const bool HAVE_AVX2 = static_cast<bool>(__builtin_cpu_supports("avx2"));
#endif

// Return the classes of the 64 bytes at p, the fastest way this processor
// has.
inline Window classify_fastest(const unsigned char* p)
{
#if SGFREFLOW_AVX2
    if (HAVE_AVX2) {
        return classify_avx2(p);
    }
#endif
    return classify(p);
}

// Return the index of the lowest set bit of a non-zero mask.
inline unsigned lowest_bit64(std::uint64_t mask)
{
#if defined(__GNUC__)
    return static_cast<unsigned>(__builtin_ctzll(mask));
#else
    unsigned i = 0;
    while ((mask & 1u) == 0) {
        mask >>= 1;
        i++;
    }
    return i;
#endif
}

// Return the index of the highest set bit of a non-zero mask.
inline unsigned highest_bit64(std::uint64_t mask)
{
#if defined(__GNUC__)
    return 63u - static_cast<unsigned>(__builtin_clzll(mask));
#else
    unsigned i = 0;
    while (mask >>= 1) {
        i++;
    }
    return i;
#endif
}

// Return the mask of bits 0 to size - 1.
inline std::uint64_t low_bits(unsigned size)
{
    return size >= 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << size) - 1;
}

// Return the number of set bits of mask.
inline unsigned count_bits(std::uint64_t mask)
{
    mask -= (mask >> 1) & 0x5555555555555555u;
    mask = (mask & 0x3333333333333333u) + ((mask >> 2) & 0x3333333333333333u);
    mask = (mask + (mask >> 4)) & 0x0F0F0F0F0F0F0F0Fu;
    return static_cast<unsigned>((mask * 0x0101010101010101u) >> 56);
}

// The number of set bits of each byte value.
struct ByteBits {
    unsigned char of[256];
};

constexpr ByteBits make_byte_bits()
{
    ByteBits table{};
    for (unsigned i = 1; i < 256; i++) {
        table.of[i] = static_cast<unsigned char>(table.of[i / 2] + (i & 1u));
    }
    return table;
}

constexpr ByteBits BYTE_BITS = make_byte_bits();

// Return the index of set bit number n (from 0, counted from the lowest) of
// a mask that has more than n set bits.
inline unsigned nth_bit(std::uint64_t mask, unsigned n)
{
    unsigned base = 0;
    for (unsigned in_byte = BYTE_BITS.of[mask & 0xFFu]; n >= in_byte;
         in_byte = BYTE_BITS.of[mask & 0xFFu]) {
        n -= in_byte;
        mask >>= 8;
        base += 8;
    }
    for (; n > 0; n--) {
        mask &= mask - 1;
    }
    return base + lowest_bit64(mask);
}

constexpr int NO_WINDOW_BREAK = -2;

// A run of window bytes that can be taken as a whole.
struct Run {
    unsigned size;      // window bytes in the run
    std::uint64_t kept; // the bytes of the run that are kept (not white space outside values)
    int brk; // the latest break position, as kept bytes from the run's start, or NO_WINDOW_BREAK
    bool in_value; // inside a plain value after it
};

// Finds the run of bytes from index at of the window (at most `most`) that
// can be taken as a whole, outside values or in a plain value, for the line
// from start to dst. The run stops before the first byte that needs the
// step: a line feed inside a value, a bracket that does not toggle the value
// state ("[" inside a value, "]" outside one), a bracket after a backslash,
// and a "[" after a "C". In such a run the brackets alternate, so the value
// state is the parity of the brackets seen; white space outside values is
// dropped, so "the previous byte" of a byte is the last kept byte before it
// (for the run's first kept byte, the line's last byte); and the rules come
// down to two kinds of break position: before a ";" outside values, and
// before a letter that follows a "]" (known once the next kept byte is
// there).
SGFREFLOW_ALWAYS_INLINE inline Run simple_run(const Window& w, unsigned at,
                                              const unsigned char* start, const unsigned char* dst,
                                              bool in_value, unsigned most)
{
    std::uint64_t here = std::uint64_t{1} << at;
    std::uint64_t from_here = ~std::uint64_t{0} << at;
    bool parity_before = at > 0 && ((w.parity >> (at - 1)) & 1u) != 0;
    // Inside a value after byte i, and before it.
    std::uint64_t after = in_value != parity_before ? ~w.parity : w.parity;
    std::uint64_t before = ((after << 1) & ~here) | (in_value ? here : 0);
    std::uint64_t dropped = (w.blank | w.line_feed) & ~before & from_here;
    std::uint64_t kept = ~dropped & from_here;
    // The kept bytes whose previous byte is one of the bytes in mask (or,
    // when `last_byte` is set, the line's last byte): a bit moves one place
    // up and then over any dropped bytes, which the carry of an addition
    // does.
    auto after_kept = [&](std::uint64_t mask, bool last_byte) {
        std::uint64_t moved = ((mask & kept) << 1) | (last_byte ? here : 0);
        std::uint64_t on_dropped = moved & dropped;
        return (moved & kept) | ((dropped + on_dropped) & ~dropped);
    };
    std::uint64_t stops = (w.open & before) | (w.close & ~before) | (w.line_feed & before);
    // Backslashes and "C" are rare enough to be looked for first.
    bool after_backslash_here = dst[-1] == '\\';
    if (((w.backslash & from_here) != 0) || after_backslash_here) {
        stops |= after_kept(w.backslash, after_backslash_here) & (w.open | w.close);
    }
    bool after_c_here = dst[-1] == 'C';
    if (((w.c & from_here) != 0) || after_c_here) {
        stops |= after_kept(w.c, after_c_here) & w.open;
    }
    stops &= from_here;
    unsigned size = (stops != 0 ? lowest_bit64(stops) : static_cast<unsigned>(WINDOW)) - at;
    Run run{size, 0, NO_WINDOW_BREAK, in_value};
    if (size == 0) {
        return run;
    }
    std::uint64_t in_run = low_bits(at + size) & from_here;
    run.kept = kept & in_run;
    bool all_kept = run.kept == in_run;
    if ((all_kept ? size : count_bits(run.kept)) > most) {
        // The line would reach the limit: the run ends after its most-th
        // kept byte, and the step takes the next one.
        run.size = all_kept ? most : nth_bit(run.kept, most - 1) + 1 - at;
        in_run = low_bits(at + run.size) & from_here;
        run.kept &= in_run;
    }
    unsigned last = at + run.size - 1;
    run.in_value = ((after >> last) & 1u) != 0;
    if (run.kept == 0) {
        return run;
    }
    bool outside = !in_value;
    std::uint64_t after_close = after_kept(w.close, outside && dst[-1] == ']' && dst[-2] != '\\');
    // A letter after "]" counts only when a kept byte follows it in the run
    // and three bytes are there to look back at then.
    std::uint64_t letters = run.kept & low_bits(highest_bit64(run.kept));
    std::ptrdiff_t held = dst - start;
    if (held < 2) {
        std::uint64_t first = run.kept & (~run.kept + 1);
        std::uint64_t rest = run.kept & ~first;
        letters &= ~first & (held == 0 ? ~(rest & (~rest + 1)) : ~std::uint64_t{0});
    }
    std::uint64_t breaks = (w.node & ~before & in_run) | (w.upper & after_close & letters);
    if (breaks != 0) {
        unsigned at_break = highest_bit64(breaks);
        run.brk =
            static_cast<int>(all_kept ? at_break - at : count_bits(run.kept & low_bits(at_break)));
    } else if (outside && ends_in_identifier(start, dst)) {
        run.brk = -1;
    }
    return run;
}

// Copies size bytes (at most 64) in 16-byte pieces; up to 15 bytes past
// the end of both may be read or written.
inline void copy_pieces(unsigned char* to, const unsigned char* from, unsigned size)
{
    for (unsigned i = 0; i < size; i += 16) {
        std::memcpy(to + i, from + i, 16);
    }
}

// The block path writes what it has gathered once pending holds this many
// bytes; a window run or a break adds less than the room behind it.
constexpr std::int32_t FLUSH_AT = static_cast<std::int32_t>(PENDING_CAPACITY) - 256;

// Return mask shifted down by count bits, 64 included.
inline std::uint64_t shifted_down(std::uint64_t mask, unsigned count)
{
    return count >= 64 ? 0 : mask >> count;
}

} // namespace

void reflow_start(ReflowState* state, std::int16_t line_limit, ReflowOutput output)
{
    state->line_limit = line_limit;
    state->output = output;
    state->line_len = 0;
    state->pending_len = 0;
    state->written = 0;
    state->break_at = NO_BREAK;
    state->in_value = false;
    state->in_wrap_value = false;
    std::memset(state->pending, 0, PENDING_LOOK_BACK);
}

void reflow_char(ReflowState* state, unsigned char c)
{
    step(state, c);
}

// The block path. The line being built and the finished lines of the block
// before it live in pending; locals hold where the line starts and ends,
// the break position and the point where the line reaches the limit, so
// that the rules of the step come down to a few pointer tests:
// - a break puts a line feed in at the break position, and the new line
//   starts behind it;
// - past the limit with no break position known, bytes are simply gathered;
//   the next break position found breaks at once;
// - a line end inside a value ends the line, and the new, empty line may
//   break at its start.
// A byte just behind the line's start looks back at the line feed before it
// (or at the zeros before pending), which none of the rules look for.
void reflow_chars(ReflowState* state, const unsigned char* data, std::size_t size)
{
    ReflowState* s = state;
    const std::int64_t limit = s->line_limit;
    unsigned char* const buf = line(s);
    unsigned char* const flush_at = buf + FLUSH_AT;
    unsigned char* line_start = buf;           // the line's first held byte
    unsigned char* dst = buf + s->pending_len; // where its next byte goes
    unsigned char* brk = s->break_at == NO_BREAK ? nullptr : buf + s->break_at;
    std::int32_t written = s->written; // bytes at buf already written
    // Bytes of the line written and no longer held.
    std::int64_t gone = static_cast<std::int64_t>(s->line_len) - s->pending_len;
    bool in_value = s->in_value;
    bool in_wrap = s->in_wrap_value;
    unsigned char* at_limit = nullptr; // the line has reached the limit when dst is here
    unsigned char* check = nullptr;    // at_limit, or flush_at past the limit

    // Sets at_limit for a line that starts at line_start, and check.
    auto set_limit = [&] {
        std::int64_t reach = limit - gone;
        at_limit = line_start + (reach < 0 ? 0 : reach);
        check = brk == nullptr && dst >= at_limit ? flush_at : at_limit;
    };
    set_limit();

    // Past the limit with no break position known.
    auto past_limit = [&] { return brk == nullptr && dst >= at_limit; };
    // Writes the finished lines and moves the line to the start of pending;
    // past the limit, all of the line but its last byte is written too, and
    // only its last three bytes are kept.
    auto flush = [&] {
        bool past = past_limit() && dst > line_start;
        unsigned char* done = past ? dst - 1 : line_start;
        unsigned char* from = buf + written;
        if (done > from) {
            s->output.write(s->output.context, from, static_cast<std::size_t>(done - from));
        }
        if (past) {
            std::ptrdiff_t keep = dst - line_start < 3 ? dst - line_start : 3;
            gone += (dst - line_start) - keep;
            std::memmove(buf, dst - keep, static_cast<std::size_t>(keep));
            line_start = buf;
            dst = buf + keep;
            written = static_cast<std::int32_t>(keep) - 1;
        } else {
            std::ptrdiff_t shift = line_start - buf;
            std::memmove(buf, line_start, static_cast<std::size_t>(dst - line_start));
            dst -= shift;
            if (brk != nullptr) {
                brk -= shift;
            }
            line_start = buf;
            written = 0;
        }
        set_limit();
    };
    // Takes the break: a line feed goes in at the break position.
    auto take_break_here = [&] {
        std::memmove(brk + 1, brk, static_cast<std::size_t>(dst - brk));
        *brk = '\n';
        dst++;
        line_start = brk + 1;
        brk = nullptr;
        gone = 0;
        set_limit();
    };
    // The limit rule, once dst has reached check.
    auto limit_reached = [&] {
        if (brk != nullptr) {
            take_break_here();
        } else if (dst >= flush_at) {
            flush();
        } else {
            check = flush_at;
        }
    };
    // A new break position: the limit is checked against the real limit.
    // A position with nothing before it on the line is none: a break there
    // would only write an empty line.
    auto set_break = [&](unsigned char* at) {
        if (at > line_start) {
            brk = at;
            check = at_limit;
        }
    };
    // A line end inside a value: the line ends here, and the new line is
    // empty, with no break position.
    auto line_end_in_value = [&] {
        *dst++ = '\n';
        line_start = dst;
        brk = nullptr;
        gone = 0;
        set_limit();
    };
    // A byte outside values, as the step takes it (white space aside).
    auto take_outside = [&](unsigned char c) {
        switch (OUTSIDE.of[c]) {
        case NODE:
            set_break(dst);
            break;
        case OPEN: {
            if (ends_in_identifier(line_start, dst)) {
                set_break(dst - 1);
            }
            unsigned char prev = dst[-1];
            if (prev == 'C') {
                in_value = true;
                in_wrap = true;
            } else if (prev != '\\') {
                in_value = true;
            }
            break;
        }
        default: // ORDINARY, CLOSE: a "]" outside values changes nothing
            if (ends_in_identifier(line_start, dst)) {
                set_break(dst - 1);
            }
            break;
        }
        *dst++ = c;
        if (dst >= check) {
            limit_reached();
        }
    };
    // A byte inside a value, as the step takes it.
    auto take_value_byte = [&](unsigned char c) {
        unsigned char prev = dst[-1];
        if (c == '\n') {
            line_end_in_value();
            return;
        }
        if (in_wrap && prev == ' ') {
            set_break(dst);
        }
        if (c == ']') {
            if (prev != '\\') {
                in_value = false;
                in_wrap = false;
            }
        } else if (c == '[' && prev == 'C') {
            in_wrap = true;
        }
        *dst++ = c;
        if (dst >= check) {
            limit_reached();
        }
    };
    // A run inside a comment value with no "]" or line feed; bit i of
    // spaces tells whether run[i] is a space. Before the limit the latest
    // byte after a space, up to the byte that reaches the limit, is the
    // break position; past the limit the first byte after a space breaks at
    // once.
    auto take_words = [&](const unsigned char* run, unsigned count, std::uint64_t spaces) {
        while (count > 0) {
            if (dst < at_limit) {
                auto room = static_cast<unsigned>(at_limit - dst < 64 ? at_limit - dst : 64);
                unsigned take = count < room ? count : room;
                std::uint64_t inner = spaces & low_bits(take - 1);
                if (inner != 0) {
                    set_break(dst + highest_bit64(inner) + 1);
                } else if (dst[-1] == ' ') {
                    set_break(dst);
                }
                copy_pieces(dst, run, take);
                dst += take;
                run += take;
                count -= take;
                spaces = shifted_down(spaces, take);
                if (dst >= check) {
                    limit_reached();
                }
                continue;
            }
            unsigned at = 0;
            if (dst[-1] != ' ') {
                std::uint64_t inner = spaces & low_bits(count - 1);
                if (inner == 0) {
                    copy_pieces(dst, run, count);
                    dst += count;
                    if (dst >= flush_at) {
                        flush();
                    }
                    return;
                }
                at = lowest_bit64(inner) + 1;
            }
            copy_pieces(dst, run, at);
            dst += at;
            set_break(dst);
            take_break_here();
            run += at;
            count -= at;
            spaces = shifted_down(spaces, at);
        }
    };

    // Copies the bytes of the window that mask marks, in stretches.
    auto copy_kept = [&](const unsigned char* window, std::uint64_t mask) {
        while (mask != 0) {
            // Adding the lowest set bit carries through the lowest stretch
            // of set bits and stops just past it.
            std::uint64_t carried = mask + (mask & (~mask + 1));
            unsigned from = lowest_bit64(mask);
            std::uint64_t past = carried & ~mask;
            unsigned to = past != 0 ? lowest_bit64(past) : static_cast<unsigned>(WINDOW);
            copy_pieces(dst, window + from, to - from);
            dst += to - from;
            mask &= carried;
        }
    };

    const unsigned char* p = data;
    const unsigned char* const end = data + size;
    while (p < end) {
        if (dst >= flush_at) {
            flush();
        }
        if (end - p < static_cast<std::ptrdiff_t>(WINDOW + 16)) {
            // Too near the end of the block for a window: byte by byte.
            unsigned char c = *p++;
            if (in_value) {
                take_value_byte(c);
            } else if (OUTSIDE.of[c] != DROPPED) {
                take_outside(c);
            }
            continue;
        }
        // A window: its bytes are classified at once, and every path below
        // takes at least one of them, until all are taken.
        const unsigned char* window = p;
        const Window w = classify_fastest(window);
        unsigned at = 0;
        while (at < WINDOW) {
            if (dst >= flush_at) {
                flush();
            }
            if (in_wrap) {
                // A comment value: its words up to "]" or a line feed.
                std::uint64_t stops = (w.close | w.line_feed) >> at;
                unsigned count =
                    stops != 0 ? lowest_bit64(stops) : static_cast<unsigned>(WINDOW) - at;
                if (count > 0) {
                    take_words(window + at, count, w.space >> at);
                    at += count;
                }
                if (at < WINDOW) {
                    take_value_byte(window[at++]);
                }
                continue;
            }
            if (dst + 1 < at_limit) {
                std::int64_t left = at_limit - dst - 1;
                Run run = simple_run(w, at, line_start, dst, in_value,
                                     left < 64 ? static_cast<unsigned>(left) : 64u);
                if (run.size > 0) {
                    if (run.brk != NO_WINDOW_BREAK) {
                        set_break(dst + run.brk);
                    }
                    copy_kept(window, run.kept);
                    at += run.size;
                    in_value = run.in_value;
                    if (at == WINDOW) {
                        break;
                    }
                }
            } else if (dst >= at_limit && (in_value || (dst[-1] != ']' && dst[-2] != ']'))) {
                // Past the limit no break position is known, and no rule
                // fires up to the next "]", "[" or line feed in a plain
                // value, or outside values (with no "]" to look back at)
                // up to the next bracket, node or white space.
                std::uint64_t stops =
                    (w.close | w.open | w.line_feed | (in_value ? 0 : w.node | w.blank)) >> at;
                unsigned count =
                    stops != 0 ? lowest_bit64(stops) : static_cast<unsigned>(WINDOW) - at;
                copy_pieces(dst, window + at, count);
                dst += count;
                at += count;
                if (at == WINDOW) {
                    break;
                }
            }
            unsigned char c = window[at];
            if (in_value) {
                take_value_byte(c);
                at++;
                continue;
            }
            std::uint64_t white = (w.blank | w.line_feed) >> at;
            if ((white & 1u) != 0) {
                // White space outside values changes nothing.
                at += ~white == 0 ? static_cast<unsigned>(WINDOW) - at : lowest_bit64(~white);
            } else {
                take_outside(c);
                at++;
            }
        }
        p = window + WINDOW;
    }

    flush();
    s->pending_len = static_cast<std::int32_t>(dst - buf);
    s->written = written;
    s->break_at = brk == nullptr ? NO_BREAK : static_cast<std::int32_t>(brk - buf);
    s->line_len = static_cast<std::uint64_t>(gone + (dst - buf));
    s->in_value = in_value;
    s->in_wrap_value = in_wrap;
}

void reflow_finish(ReflowState* state)
{
    ReflowState* s = state;
    emit(s, line(s) + s->written, static_cast<std::size_t>(s->pending_len - s->written));
    s->pending_len = 0;
    s->written = 0;
    s->line_len = 0;
    s->break_at = NO_BREAK;
}
