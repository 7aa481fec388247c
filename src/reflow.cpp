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

// Return the index of the highest set bit of a non-zero mask.
inline unsigned highest_bit(unsigned mask)
{
#if defined(__GNUC__)
    return 31u - static_cast<unsigned>(__builtin_clz(mask));
#else
    unsigned i = 0;
    while (mask >>= 1) {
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

    load();
    while (p < end) {
        if (!in_value) {
            unsigned char c = *p++;
            switch (OUTSIDE.of[c]) {
            case DROPPED:
                continue;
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
            continue;
        }

        // Inside a value: a run of bytes, then the byte that ends it.
        auto avail = static_cast<std::size_t>(end - p);
        std::size_t size16 = avail < 16 ? avail : 16;
        Chunk chunk = scan_chunk(p, size16, !in_wrap);
        std::size_t run = chunk.stops != 0 ? lowest_bit(chunk.stops) : size16;
        if (run > 0) {
            bool past = dst >= at_limit; // then no break position is known
            unsigned before_last = (1u << (run - 1)) - 1;
            if (!in_wrap && dst + run < check) {
                std::memcpy(dst, p, run);
                dst += run;
            } else if (in_wrap && !past && dst + run < at_limit) {
                // The latest byte after a space is the break position.
                unsigned spaces = chunk.spaces & before_last;
                if (spaces != 0) {
                    set_break(dst + highest_bit(spaces) + 1);
                } else if (dst[-1] == ' ') {
                    set_break(dst);
                }
                std::memcpy(dst, p, run);
                dst += run;
            } else if (in_wrap && past && dst[-1] != ' ' && (chunk.spaces & before_last) == 0 &&
                       dst + run < check) {
                // No byte of the run follows a space: nothing breaks yet.
                std::memcpy(dst, p, run);
                dst += run;
            } else {
                save();
                if (in_wrap) {
                    append_word_run(s, p, run);
                } else {
                    append_plain_run(s, p, run);
                }
                load();
            }
            p += run;
        }
        if (chunk.stops == 0) {
            continue;
        }
        unsigned char c = *p++;
        unsigned char prev = dst[-1];
        if (c == '\n') {
            by_step(c);
            continue;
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
