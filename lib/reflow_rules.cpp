// SPDX-License-Identifier: MIT
// The rules of the engine, one byte at a time: the plain statement of what
// the program does, and the reference that the block path is tested against.
//
// The rules, by the names used for them throughout, in the order step runs
// them on each byte:
// - white space outside values: a space, line feed or carriage return
//   outside a value is dropped;
// - word boundary: in a wrap value (a comment value), the line may break
//   before the byte after a space;
// - identifier after a value: outside values, the line may break before a
//   letter that is the first kept byte after a "]" that is not escaped,
//   seen on the byte after the letter;
// - wrap value opens: "C[" opens a wrap value, inside a value too;
// - value opens: a "[" that is not escaped;
// - value closes: a "]" inside a value that is not escaped;
// - node start: outside values, the line may break before a ";";
// - line end in a value: the line ends there;
// - break: once the line holds line_limit bytes, it breaks at the latest
//   break position.
// "The previous byte" is always the previous kept byte on the line. A byte
// is escaped when it follows an odd run of kept backslashes: each backslash
// escapes the byte after it, another backslash included. No break falls
// inside a run, and a line end in a value ends one, so a run never spans
// two lines.
//
// A change to a rule is a change to each place that states it:
// - here, step below: the reference;
// - lib/kernels/reflow_block.h, block_window: each rule as a mask of the same name,
//   and the events of its line step, block_break_at_limit, block_lines and
//   block_lines_at_every_break;
// - tests/support/reflow_model.h: run_model, the rules written again apart from
//   the engine, and strip_like_reflow, the bytes kept;
// - doc/files-and-git.md: the table of break positions, under sgfreflow;
// - doc/sgfreflow.1.in: "What is removed", "Where lines may break" and
//   "The line limit";
// - fuzz/sgf.dict: the bytes and pairs the rules look at;
// - lib/reflow_verify.cpp: may_break_before and take, the rules read again
//   apart from the engine, which must accept every output the rules give.
//
// The held bytes of the line are reflow_held(s)[0 .. held_len); the first
// `written` of them have been written already and are kept only for the
// rules that look back. Each line is written as soon as it is finished.
#include "reflow_internal.h"

#include <cstring>

namespace {

// Return whether c is an upper-case ASCII letter.
bool is_upper(unsigned char c)
{
    return c >= 'A' && c <= 'Z';
}

// Writes the held bytes not yet written that stand before index `to`, and a
// line feed, in one piece.
void write_line(ReflowRun* s, std::int32_t to)
{
    unsigned char* held = reflow_held(s);
    unsigned char saved = held[to];
    held[to] = '\n';
    s->output.write(s->output.context, held + s->written,
                    static_cast<std::size_t>(to - s->written + 1));
    held[to] = saved;
}

// Takes the break: writes the line before break_at and keeps the rest as the
// new line.
void take_break(ReflowRun* s)
{
    write_line(s, s->break_at);
    std::int32_t rest = s->held_len - s->break_at;
    std::memmove(reflow_held(s), reflow_held(s) + s->break_at, static_cast<std::size_t>(rest));
    s->held_len = rest;
    s->written = 0;
    s->line_len = static_cast<std::uint64_t>(rest);
    s->break_at = NO_BREAK;
}

// A line end inside a value: the line ends here. The new line is empty, and
// a break with nothing before it would only write an empty line, so no break
// position is known.
void end_line_in_value(ReflowRun* s)
{
    write_line(s, s->held_len);
    s->held_len = 0;
    s->written = 0;
    s->line_len = 0;
    s->break_at = NO_BREAK;
}

// Once the line has reached the limit with no break position known, every
// byte of it but the last goes out on this line whatever follows: the only
// break position that can still turn up before a byte already held is the
// one before the last byte (a letter after "]"). Writes those bytes and keeps
// the last HELD_LOOK_BACK.
void release_past_limit(ReflowRun* s)
{
    std::int32_t n = s->held_len;
    if (n - s->written <= 1) {
        return;
    }
    s->output.write(s->output.context, reflow_held(s) + s->written,
                    static_cast<std::size_t>(n - 1 - s->written));
    const auto look_back = static_cast<std::int32_t>(HELD_LOOK_BACK);
    std::int32_t keep = n < look_back ? n : look_back;
    std::memmove(reflow_held(s), reflow_held(s) + n - keep, static_cast<std::size_t>(keep));
    s->held_len = keep;
    s->written = keep - 1;
}

// The limit: once the line holds line_limit bytes, break at the break
// position; with none known, let the line grow.
void check_limit(ReflowRun* s)
{
    if (static_cast<std::int64_t>(s->line_len) < s->line_limit) {
        return;
    }
    if (s->break_at > 0) {
        take_break(s);
        if (static_cast<std::int64_t>(s->line_len) < s->line_limit) {
            return;
        }
    }
    release_past_limit(s);
}

// The per-byte step: the rules in order, each seeing the state the earlier
// ones left; "the previous byte" is always the last held byte of the line,
// never a dropped one, and looking back past the start of the line finds a
// 0.
void step(ReflowRun* s, unsigned char c)
{
    // White space outside values: dropped, and changes nothing.
    if (!s->in_value && reflow_dropped_white(c)) {
        return;
    }
    unsigned char* held = reflow_held(s);
    std::int32_t n = s->held_len;
    unsigned char prev = held[n - 1];
    const bool escaped = (s->escapes & 1u) != 0;
    // Word boundary: in a wrap value the line may break before the byte
    // after a space.
    if (s->in_wrap_value && prev == ' ') {
        s->break_at = n;
    }
    // Identifier after a value: outside values the line may break before a
    // letter that follows a closed value, a "]" not escaped (bit 2 of
    // escapes: the byte before the letter); this is seen on the byte after
    // the letter, and only when HELD_LOOK_BACK bytes are there to look
    // back at.
    if (!s->in_value && n >= static_cast<std::int32_t>(HELD_LOOK_BACK) && held[n - 2] == ']' &&
        is_upper(prev) && (s->escapes & 4u) == 0) {
        s->break_at = n - 1;
    }
    if (c == '[') {
        if (prev == 'C') {
            // Wrap value opens: "C[", inside a value too and whatever comes
            // before the C.
            s->in_value = true;
            s->in_wrap_value = true;
        } else if (!escaped) {
            // Value opens: any other unescaped "[".
            s->in_value = true;
        }
    } else if (c == ']' && s->in_value && !escaped) {
        // Value closes.
        s->in_value = false;
        s->in_wrap_value = false;
    }
    // Node start: outside values the line may break before a ";", unless
    // nothing stands before it on the line.
    if (!s->in_value && c == ';') {
        s->break_at = n > 0 ? n : NO_BREAK;
    }
    // The next kept byte is escaped by a backslash that is not escaped.
    s->escapes =
        static_cast<std::uint8_t>(((s->escapes << 1) & 6u) | (c == '\\' && !escaped ? 1u : 0u));
    if (c == '\n') {
        // Line end in a value.
        end_line_in_value(s);
    } else {
        held[n] = c;
        s->held_len = n + 1;
        s->line_len++;
    }
    // Break.
    check_limit(s);
}

// Takes the bytes of the run's head once they decided that the input is
// reflowed.
void take_head_bytes(ReflowRun* s)
{
    for (std::uint8_t i = 0; i < s->head_size; i++) {
        step(s, s->head[i]);
    }
}

} // namespace

ReflowStatus reflow_start(ReflowState* state, std::int16_t line_limit, ReflowOutput output)
{
    ReflowRun* s = reflow_run(state);
    s->line_limit = line_limit;
    s->output = output;
    s->line_len = 0;
    s->held_len = 0;
    s->written = 0;
    s->break_at = NO_BREAK;
    s->in_value = false;
    s->in_wrap_value = false;
    s->escapes = 0;
    s->head_state = line_limit == 0 ? HEAD_NO_LIMIT : HEAD_UNDECIDED;
    s->head_size = 0;
    s->refused = 0;
    std::memset(s->held_with_look_back, 0, HELD_LOOK_BACK);
    return reflow_head_status(s);
}

ReflowStatus reflow_char(ReflowState* state, unsigned char c)
{
    ReflowRun* s = reflow_run(state);
    if (s->head_state != HEAD_BYTES) {
        // The byte is taken into the head; it decides only when it is not
        // white space, and is then the head's last byte.
        reflow_take_run_head(s, &c, 1, false);
        if (s->head_state == HEAD_BYTES) {
            take_head_bytes(s);
        }
        return reflow_head_status(s);
    }
    step(s, c);
    return REFLOW_OK;
}

ReflowStatus reflow_finish(ReflowState* state)
{
    ReflowRun* s = reflow_run(state);
    if (s->head_state != HEAD_BYTES) {
        reflow_take_run_head(s, nullptr, 0, true);
        if (s->head_state != HEAD_BYTES) {
            return reflow_head_status(s);
        }
        take_head_bytes(s);
    }
    if (s->held_len > s->written) {
        s->output.write(s->output.context, reflow_held(s) + s->written,
                        static_cast<std::size_t>(s->held_len - s->written));
    }
    s->held_len = 0;
    s->written = 0;
    s->line_len = 0;
    s->break_at = NO_BREAK;
    s->head_state = HEAD_FINISHED;
    return REFLOW_OK;
}
