#include "reflow.h"

#include <cstring>

#if defined(__SSE2__) && !defined(SGFREFLOW_PORTABLE)
#include <emmintrin.h>
#define SGFREFLOW_SSE2 1
#endif

// The engine keeps the line's held bytes at line(s)[0 .. pending_len). The
// line is written at a break, at a line end inside a value, and, once it is
// past the limit with no break position known, as it comes (only the last
// three bytes are then kept, for the rules that look back).
//
// reflow_char applies the rules to one byte. reflow_chars does the same for
// a block, but takes the bytes inside values in runs: inside a value only
// "]", a line feed and "[" (which may follow "C") can change the state, and
// inside a comment value a space only adds a break position, so a run up to
// the next such byte is appended at once, with the limit and the latest
// space worked out for the whole run.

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

// A line end inside a value: the line ends here, and the new, empty line may
// break at its start.
void end_line_in_value(ReflowState* s)
{
    write_line(s, s->pending_len);
    s->pending_len = 0;
    s->written = 0;
    s->line_len = 0;
    s->break_at = 0;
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
    // Outside values the line may break before a node.
    if (!s->in_value && c == ';') {
        s->break_at = n;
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

// Appends size bytes (at least one) to a line that is past the limit with
// no break position known: the held bytes not yet written and all of the
// run but its last byte go out now, and the last three bytes are kept.
void release_run(ReflowState* s, const unsigned char* run, std::size_t size)
{
    unsigned char* held = line(s);
    std::int32_t n = s->pending_len;
    emit(s, held + s->written, static_cast<std::size_t>(n - s->written));
    emit(s, run, size - 1);
    std::size_t total = static_cast<std::size_t>(n) + size;
    std::size_t keep = total < 3 ? total : 3;
    if (size >= keep) {
        std::memcpy(held, run + size - keep, keep);
    } else {
        std::size_t old = keep - size;
        std::memmove(held, held + n - static_cast<std::int32_t>(old), old);
        std::memcpy(held + old, run, size);
    }
    s->pending_len = static_cast<std::int32_t>(keep);
    s->written = s->pending_len - 1;
    s->line_len += size;
}

// Copies bytes onto the end of the line.
inline void append(ReflowState* s, const unsigned char* run, std::size_t size)
{
    std::memcpy(line(s) + s->pending_len, run, size);
    s->pending_len += static_cast<std::int32_t>(size);
    s->line_len += size;
}

// Leaves the line as the step leaves it after each byte: past the limit
// with no break position known, only the last bytes are held.
inline void settle(ReflowState* s)
{
    if (room(s) <= 0 && s->break_at == NO_BREAK) {
        release_past_limit(s);
    }
}

// Takes a run of bytes inside a plain value that holds no "]", "[" or line
// feed. No rule fires on them, so only the limit can end the line: once it
// holds line_limit bytes, the break known by then is taken.
void append_plain_run(ReflowState* s, const unsigned char* run, std::size_t size)
{
    while (size > 0) {
        std::int64_t left = room(s);
        if (left <= 0) {
            release_run(s, run, size);
            return;
        }
        std::size_t take =
            size < static_cast<std::uint64_t>(left) ? size : static_cast<std::size_t>(left);
        append(s, run, take);
        run += take;
        size -= take;
        if (room(s) <= 0 && s->break_at != NO_BREAK) {
            take_break(s);
        }
    }
    settle(s);
}

// Return the index of the last space in run[0 .. size), or -1.
inline std::int64_t last_space(const unsigned char* run, std::size_t size)
{
    for (std::size_t i = size; i > 0; i--) {
        if (run[i - 1] == ' ') {
            return static_cast<std::int64_t>(i - 1);
        }
    }
    return -1;
}

// Takes a run of bytes inside a comment value that holds no "]" or line
// feed. The only rule that fires on them is the break position before a
// byte that follows a space. Before the limit, the latest such position
// among the bytes up to the one that reaches it is the one taken; past the
// limit, the first one found breaks at once.
void append_word_run(ReflowState* s, const unsigned char* run, std::size_t size)
{
    while (size > 0) {
        std::int64_t left = room(s);
        if (left <= 0) {
            // Past the limit the break position is still unknown, so the
            // line ends before the first byte that follows a space.
            std::size_t at = 0;
            if (line(s)[s->pending_len - 1] != ' ') {
                const void* space = std::memchr(run, ' ', size - 1);
                if (space == nullptr) {
                    release_run(s, run, size);
                    return;
                }
                at = static_cast<std::size_t>(static_cast<const unsigned char*>(space) - run) + 1;
            }
            emit(s, line(s) + s->written, static_cast<std::size_t>(s->pending_len - s->written));
            emit(s, run, at);
            static const unsigned char line_feed = '\n';
            emit(s, &line_feed, 1);
            s->pending_len = 0;
            s->written = 0;
            s->line_len = 0;
            run += at;
            size -= at;
            continue;
        }
        std::size_t take =
            size < static_cast<std::uint64_t>(left) ? size : static_cast<std::size_t>(left);
        std::int64_t space = last_space(run, take - 1);
        if (space >= 0) {
            s->break_at = s->pending_len + static_cast<std::int32_t>(space) + 1;
        } else if (line(s)[s->pending_len - 1] == ' ') {
            s->break_at = s->pending_len;
        }
        append(s, run, take);
        run += take;
        size -= take;
        if (room(s) <= 0 && s->break_at != NO_BREAK) {
            take_break(s);
        }
    }
    settle(s);
}

// Up to 16 bytes of a value, as bit masks: bit i stands for byte i.
struct Chunk {
    unsigned stops;  // bytes that end a run: "]", a line feed, in a plain value "["
    unsigned spaces; // spaces
};

// Return the masks of the size bytes at p (at most 16).
inline Chunk scan_chunk(const unsigned char* p, std::size_t size, bool plain)
{
    Chunk chunk{0, 0};
#if SGFREFLOW_SSE2
    if (size == 16) {
        __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        __m128i stops = _mm_or_si128(_mm_cmpeq_epi8(bytes, _mm_set1_epi8(']')),
                                     _mm_cmpeq_epi8(bytes, _mm_set1_epi8('\n')));
        if (plain) {
            stops = _mm_or_si128(stops, _mm_cmpeq_epi8(bytes, _mm_set1_epi8('[')));
        }
        chunk.stops = static_cast<unsigned>(_mm_movemask_epi8(stops));
        chunk.spaces =
            static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, _mm_set1_epi8(' '))));
        return chunk;
    }
#endif
    for (std::size_t i = 0; i < size; i++) {
        unsigned char c = p[i];
        if (c == ']' || c == '\n' || (plain && c == '[')) {
            chunk.stops |= 1u << i;
        } else if (c == ' ') {
            chunk.spaces |= 1u << i;
        }
    }
    return chunk;
}

// Return the index of the lowest set bit of a non-zero mask.
inline unsigned lowest_bit(unsigned mask)
{
#if defined(__GNUC__)
    return static_cast<unsigned>(__builtin_ctz(mask));
#else
    unsigned i = 0;
    while ((mask & 1u) == 0) {
        mask >>= 1;
        i++;
    }
    return i;
#endif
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

constexpr int NO_WINDOW_BREAK = -2;

// A run of window bytes that can be taken as a whole.
struct Run {
    unsigned size; // bytes in the run
    int brk;       // the latest break position in it, relative to its start, or NO_WINDOW_BREAK
    bool in_value; // inside a plain value after it
};

// Finds the run of bytes from index at of the window (at most `most`) that
// can be taken as a whole, outside values or in a plain value, for the line
// from start to dst. The run stops before the
// first byte that needs the step: white space outside a value, a line feed,
// a bracket that does not toggle the value state ("[" inside a value, "]"
// outside one), a byte after a backslash, and a "[" after a "C". In such a
// run the brackets alternate, so the value state is the parity of the
// brackets seen, and the rules reduce to two kinds of break position: before
// a ";" outside values, and before a letter that follows a "]" (known once
// the byte after the letter is there). The previous byte of the run's first
// byte is the line's last byte, not the window's.
inline Run simple_run(const Window& w, unsigned at, const unsigned char* start,
                      const unsigned char* dst, bool in_value, unsigned most)
{
    std::uint64_t here = std::uint64_t{1} << at;
    std::uint64_t from_here = ~std::uint64_t{0} << at;
    bool parity_before = at > 0 && ((w.parity >> (at - 1)) & 1u) != 0;
    // Inside a value after byte i, and before it.
    std::uint64_t after = in_value != parity_before ? ~w.parity : w.parity;
    std::uint64_t before = ((after << 1) & ~here) | (in_value ? here : 0);
    std::uint64_t after_backslash = ((w.backslash << 1) & ~here) | (dst[-1] == '\\' ? here : 0);
    std::uint64_t after_c = ((w.c << 1) & ~here) | (dst[-1] == 'C' ? here : 0);
    std::uint64_t stops = ((w.open & before) | (w.close & ~before) | (w.blank & ~before) |
                           w.line_feed | after_backslash | (after_c & w.open)) &
                          from_here;
    unsigned size = (stops != 0 ? lowest_bit64(stops) : static_cast<unsigned>(WINDOW)) - at;
    if (size > most) {
        size = most;
    }
    Run run{size, NO_WINDOW_BREAK, in_value};
    if (size == 0) {
        return run;
    }
    unsigned last = at + size - 1;
    std::uint64_t upto_last = last >= 63 ? ~std::uint64_t{0} : (std::uint64_t{2} << last) - 1;
    std::uint64_t in_run = upto_last & from_here;
    bool outside = !in_value;
    std::uint64_t after_close =
        ((w.close << 1) & ~here) | (outside && dst[-1] == ']' && dst[-2] != '\\' ? here : 0);
    // A letter after "]" counts only once three bytes are there to look
    // back at, on the byte after it.
    auto held = static_cast<unsigned>(dst - start);
    unsigned first_letter = at + (held < 2 ? 2 - held : 0);
    std::uint64_t letters = first_letter < 64 ? ~std::uint64_t{0} << first_letter : 0;
    std::uint64_t breaks =
        (w.node & ~before & in_run) | (w.upper & after_close & (in_run >> 1) & letters);
    if (breaks != 0) {
        run.brk = static_cast<int>(highest_bit64(breaks) - at);
    } else if (outside && ends_in_identifier(start, dst)) {
        run.brk = -1;
    }
    run.in_value = ((after >> last) & 1u) != 0;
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

// Past the limit with no break position known, the block path gathers
// bytes up to this many held before it writes them.
constexpr std::int32_t SOFT_CAP = static_cast<std::int32_t>(PENDING_CAPACITY) - 32;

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

// The block path. It keeps the end of the line, the break position and the
// point where the line reaches the limit in locals, and goes back to the
// state only around the rare events (a break, a line end inside a value, a
// run inside a value that reaches the limit), which the step and the run
// functions above handle. Outside values each byte is looked up in a class
// table; inside values up to 16 bytes at a time are scanned for the bytes
// that end a run. Past the limit with no break position known, bytes are
// gathered up to a soft cap rather than written one by one, and the block
// ends with the line as the step leaves it.
void reflow_chars(ReflowState* state, const unsigned char* data, std::size_t size)
{
    ReflowState* s = state;
    const unsigned char* p = data;
    const unsigned char* const end = data + size;
    unsigned char* const start = line(s);
    unsigned char* dst = nullptr;      // where the next byte of the line goes
    unsigned char* brk = nullptr;      // the break position, or null
    unsigned char* at_limit = nullptr; // the line has reached the limit when dst is here
    unsigned char* check = nullptr;    // at_limit, or the soft cap past the limit
    std::int64_t gone = 0;             // bytes of the line written and no longer held
    bool in_value = false;
    bool in_wrap = false;

    auto load = [&] {
        dst = start + s->pending_len;
        brk = s->break_at == NO_BREAK ? nullptr : start + s->break_at;
        gone = static_cast<std::int64_t>(s->line_len) - s->pending_len;
        std::int64_t reach = s->line_limit - gone;
        at_limit = start + (reach < 0 ? 0 : reach);
        check = brk == nullptr && dst >= at_limit ? start + SOFT_CAP : at_limit;
        in_value = s->in_value;
        in_wrap = s->in_wrap_value;
    };
    auto save = [&] {
        s->pending_len = static_cast<std::int32_t>(dst - start);
        s->break_at = brk == nullptr ? NO_BREAK : static_cast<std::int32_t>(brk - start);
        s->line_len = static_cast<std::uint64_t>(gone + (dst - start));
        s->in_value = in_value;
        s->in_wrap_value = in_wrap;
    };
    // A new break position: the limit is checked against the real limit.
    auto set_break = [&](unsigned char* at) {
        brk = at;
        check = at_limit;
    };
    // The limit rule, once the line has reached check.
    auto limit_reached = [&] {
        save();
        check_limit(s);
        load();
    };
    auto by_step = [&](unsigned char c) {
        save();
        step(s, c);
        load();
    };

    // A byte outside values, as the step takes it (white space aside).
    auto take_outside = [&](unsigned char c) {
        switch (OUTSIDE.of[c]) {
        case NODE:
            set_break(dst);
            break;
        case OPEN: {
            if (ends_in_identifier(start, dst)) {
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
            if (ends_in_identifier(start, dst)) {
                set_break(dst - 1);
            }
            break;
        }
        *dst++ = c;
        if (dst >= check) {
            limit_reached();
        }
    };
    // The byte that ends a run inside a value: "]", "[" or a line feed.
    auto take_value_stop = [&](unsigned char c) {
        unsigned char prev = dst[-1];
        if (c == '\n') {
            by_step(c);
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
        } else if (prev == 'C') { // "[" in a plain value
            in_wrap = true;
        }
        *dst++ = c;
        if (dst >= check) {
            limit_reached();
        }
    };
    // Copies a run to the end of the line; `over_read` allows 16-byte
    // pieces that read up to 15 bytes past the run.
    auto copy_run = [&](const unsigned char* run, unsigned size, bool over_read) {
        if (over_read) {
            copy_pieces(dst, run, size);
        } else {
            std::memcpy(dst, run, size);
        }
        dst += size;
    };
    // A run inside a plain value with no "]", "[" or line feed: only the
    // limit can end the line.
    auto take_plain = [&](const unsigned char* run, unsigned size, bool over_read) {
        if (dst + size < check) {
            copy_run(run, size, over_read);
            return;
        }
        save();
        append_plain_run(s, run, size);
        load();
    };
    // A run inside a comment value with no "]" or line feed; bit i of
    // spaces tells whether run[i] is a space. Before the limit the latest
    // byte after a space is the break position; past it, a run in which no
    // byte follows a space is gathered as it is. The run that reaches the
    // limit, or that breaks past it, goes through the run function.
    auto take_words = [&](const unsigned char* run, unsigned size, std::uint64_t spaces,
                          bool over_read) {
        std::uint64_t before_last = (std::uint64_t{1} << (size - 1)) - 1;
        std::uint64_t inner = spaces & before_last;
        bool past = dst >= at_limit; // then no break position is known
        if (!past && dst + size < at_limit) {
            if (inner != 0) {
                set_break(dst + highest_bit64(inner) + 1);
            } else if (dst[-1] == ' ') {
                set_break(dst);
            }
            copy_run(run, size, over_read);
            return;
        }
        if (past && dst[-1] != ' ' && inner == 0 && dst + size < check) {
            copy_run(run, size, over_read);
            return;
        }
        save();
        append_word_run(s, run, size);
        load();
    };
    // Whether runs of the window can be taken as a whole here.
    auto simple_here = [&] { return !in_wrap && dst + 1 < at_limit; };

    // The window last classified; a byte left for the per-byte path may be
    // followed by more of it.
    Window w{};
    const unsigned char* window = nullptr;

    load();
    while (p < end) {
        bool in_window = window != nullptr && p >= window && p < window + WINDOW;
        if ((in_wrap || simple_here()) &&
            (in_window || end - p >= static_cast<std::ptrdiff_t>(WINDOW + 16))) {
            if (!in_window) {
                w = classify(p);
                window = p;
            }
            auto at = static_cast<unsigned>(p - window);
            while (at < WINDOW) {
                if (in_wrap) {
                    // A comment value: its words up to "]" or a line feed.
                    std::uint64_t stops = (w.close | w.line_feed) >> at;
                    unsigned size =
                        stops != 0 ? lowest_bit64(stops) : static_cast<unsigned>(WINDOW) - at;
                    if (size > 0) {
                        take_words(window + at, size, w.space >> at, true);
                        at += size;
                    }
                    if (at < WINDOW) {
                        take_value_stop(window[at++]);
                    }
                    continue;
                }
                if (!simple_here()) {
                    break;
                }
                std::int64_t left = at_limit - dst - 1;
                Run run = simple_run(w, at, start, dst, in_value,
                                     left < 64 ? static_cast<unsigned>(left) : 64u);
                if (run.size > 0) {
                    if (run.brk != NO_WINDOW_BREAK) {
                        set_break(dst + run.brk);
                    }
                    copy_pieces(dst, window + at, run.size);
                    dst += run.size;
                    at += run.size;
                    in_value = run.in_value;
                    if (at == WINDOW) {
                        break;
                    }
                }
                std::uint64_t white = (w.blank | w.line_feed) >> at;
                if (!in_value && (white & 1u) != 0) {
                    // White space outside values changes nothing.
                    at += ~white == 0 ? static_cast<unsigned>(WINDOW) - at : lowest_bit64(~white);
                } else if (!in_value) {
                    take_outside(window[at++]);
                } else if (window[at] == ']' || window[at] == '[' || window[at] == '\n') {
                    take_value_stop(window[at++]);
                } else {
                    // A byte of a plain value that the run left for the limit
                    // or because a backslash stands before it: no rule fires.
                    *dst++ = window[at++];
                    if (dst >= check) {
                        limit_reached();
                    }
                }
            }
            p = window + at;
            continue;
        }
        if (!in_value) {
            unsigned char c = *p++;
            if (OUTSIDE.of[c] == DROPPED) {
                // A run of white space outside values changes nothing.
                while (p < end && OUTSIDE.of[*p] == DROPPED) {
                    p++;
                }
                continue;
            }
            take_outside(c);
            continue;
        }

        // Inside a value: a run of bytes, then the byte that ends it.
        auto avail = static_cast<std::size_t>(end - p);
        std::size_t size16 = avail < 16 ? avail : 16;
        Chunk chunk = scan_chunk(p, size16, !in_wrap);
        std::size_t run = chunk.stops != 0 ? lowest_bit(chunk.stops) : size16;
        if (run > 0) {
            if (in_wrap) {
                take_words(p, static_cast<unsigned>(run), chunk.spaces, false);
            } else {
                take_plain(p, static_cast<unsigned>(run), false);
            }
            p += run;
        }
        if (chunk.stops == 0) {
            continue;
        }
        take_value_stop(*p++);
    }
    save();
    settle(s);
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
