#include "reflow.h"

#include <cstring>

namespace {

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

// Return whether the bracket about to be stored is escaped, that is whether
// the pending line ends in a backslash.
inline bool after_backslash(const ReflowState* s)
{
    return s->pending_len > 0 && s->pending[s->pending_len - 1] == '\\';
}

// Hands the held bytes from index `from` up to `to` to the output, followed
// by a line feed. The line feed is put behind them in the buffer for the
// call, so that a line goes out in one piece.
void write_line(ReflowState* s, std::int32_t from, std::int32_t to)
{
    unsigned char saved = s->pending[to];
    s->pending[to] = '\n';
    s->output.write(s->output.context, s->pending + from, static_cast<std::size_t>(to - from + 1));
    s->pending[to] = saved;
}

// Takes the break: writes the line before break_at and keeps the rest as
// the new pending line.
void take_break(ReflowState* s)
{
    write_line(s, s->written, s->break_at);
    std::int32_t rest = s->pending_len - s->break_at;
    std::memmove(s->pending, s->pending + s->break_at, static_cast<std::size_t>(rest));
    s->pending_len = rest;
    s->written = 0;
    s->line_len = static_cast<std::uint64_t>(rest);
    s->break_at = NO_BREAK;
}

// Once the line has reached the limit with no break position known, every
// byte of it but the last goes out on this line whatever follows: the only
// break position that can still be found before an existing byte is the one
// before the last byte (a letter after "]"). Those bytes are written now,
// and only the last three are held, for the rules that look back.
void release_past_limit(ReflowState* s)
{
    std::int32_t n = s->pending_len;
    if (n - s->written <= 1) {
        return;
    }
    s->output.write(s->output.context, s->pending + s->written,
                    static_cast<std::size_t>(n - 1 - s->written));
    std::int32_t keep = n < 3 ? n : 3;
    std::memmove(s->pending, s->pending + n - keep, static_cast<std::size_t>(keep));
    s->pending_len = keep;
    s->written = keep - 1;
}

// Breaks or releases bytes once the line has reached the limit.
inline void check_limit(ReflowState* s)
{
    if (static_cast<std::int64_t>(s->line_len) < s->line_limit) {
        return;
    }
    if (s->break_at != NO_BREAK) {
        take_break(s);
        if (static_cast<std::int64_t>(s->line_len) < s->line_limit) {
            return;
        }
    }
    release_past_limit(s);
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
}

// The per-byte step. The rules run in order, each seeing the state the
// earlier ones left; "the previous byte" is always the last byte of the
// pending line, never a dropped one.
void reflow_char(ReflowState* state, unsigned char c)
{
    ReflowState* s = state;
    std::int32_t n = s->pending_len;
    unsigned char prev = n > 0 ? s->pending[n - 1] : 0;

    // White space outside values is dropped and changes nothing.
    if (!s->in_value && is_outside_space(c)) {
        return;
    }
    // In a comment value the line may break before the byte after a space.
    if (s->in_wrap_value && n > 0 && prev == ' ') {
        s->break_at = n;
    }
    // Outside values the line may break before a letter that follows a
    // closed value; this is seen on the byte after the letter.
    if (!s->in_value && n >= 3 && is_upper(prev) && s->pending[n - 2] == ']' &&
        s->pending[n - 3] != '\\') {
        s->break_at = n - 1;
    }
    if (c == '[') {
        // "C[" opens a comment value, inside a value too and whatever comes
        // before the C; any other unescaped "[" opens a plain value.
        if (n > 0 && prev == 'C') {
            s->in_value = true;
            s->in_wrap_value = true;
        } else if (!after_backslash(s)) {
            s->in_value = true;
        }
    } else if (c == ']' && s->in_value && !after_backslash(s)) {
        s->in_value = false;
        s->in_wrap_value = false;
    }
    // Outside values the line may break before a node.
    if (!s->in_value && c == ';') {
        s->break_at = n;
    }
    if (c == '\n') {
        // A line end inside a value ends the line there.
        write_line(s, s->written, n);
        s->pending_len = 0;
        s->written = 0;
        s->line_len = 0;
        s->break_at = 0;
    } else {
        s->pending[n] = c;
        s->pending_len = n + 1;
        s->line_len++;
    }
    check_limit(s);
}

void reflow_chars(ReflowState* state, const unsigned char* data, std::size_t size)
{
    for (std::size_t i = 0; i < size; i++) {
        reflow_char(state, data[i]);
    }
}

void reflow_finish(ReflowState* state)
{
    ReflowState* s = state;
    if (s->pending_len > s->written) {
        s->output.write(s->output.context, s->pending + s->written,
                        static_cast<std::size_t>(s->pending_len - s->written));
    }
    s->pending_len = 0;
    s->written = 0;
    s->line_len = 0;
    s->break_at = NO_BREAK;
}
