// SPDX-License-Identifier: MIT
// The second reading of a tidied record: whether the tidy bytes are the
// record with nothing lost. A caller runs it before it replaces a record
// with the engine's output, so it is written apart from the engine: one
// pass over both texts together, with its own tracking of values and
// escapes, and none of the rules' or the kernels' code. A fault there (or
// a flipped bit in a buffer) then shows here instead of being written over
// the record.
//
// The tidy form of a record is its kept bytes (all of it but the spaces,
// line feeds and carriage returns outside values), in order, with a line
// feed added here and there where a line may break:
// - outside values, before a ";" and before an upper-case letter right
//   after a "]" that is not escaped;
// - in a wrap value (one opened by "C[", or the rest of a value after a
//   "C[" inside it), before the byte after a space;
// never before a kept line feed, and never where the line would be empty
// (at the start, or right after a line feed). A bracket is escaped behind
// an odd run of kept backslashes. Line lengths are not looked at: the
// output at any limit passes.
#include <sgfreflow/reflow.h>

namespace {

// What a byte is to the reading, outside values and inside them: PLAIN is
// kept and changes nothing but the last kept byte, DROP is white space
// outside values, MARK ("[", "]" and "\") changes where the reading
// stands.
enum Kind : unsigned char { PLAIN = 0, DROP = 1, MARK = 2 };

struct Kinds {
    Kind of[2][256]; // outside values, and inside them
};

constexpr Kinds make_kinds()
{
    Kinds kinds = {};
    const unsigned char marks[] = "[]\\";
    const unsigned char whites[] = " \n\r";
    for (int k = 0; k < 3; k++) {
        kinds.of[0][marks[k]] = MARK;
        kinds.of[1][marks[k]] = MARK;
        kinds.of[0][whites[k]] = DROP;
    }
    return kinds;
}

constexpr Kinds KINDS = make_kinds();

// Where the reading stands after the kept bytes so far; the last kept byte
// itself is the output's byte before the next one.
struct Reading {
    const Kind* kinds;  // KINDS.of[in_value]
    bool in_value;      // inside a bracketed value
    bool in_wrap_value; // the value may break between words
    bool escaping;      // the kept bytes end in an odd run of backslashes
    bool after_close;   // the last kept byte is a "]" not escaped
};

// Return whether a line may break before the kept byte c, which is not a
// line feed, after the kept byte last.
bool may_break_before(const Reading& r, unsigned char last, unsigned char c)
{
    if (r.in_wrap_value) {
        return last == ' ';
    }
    if (r.in_value) {
        return false;
    }
    return c == ';' || (c >= 'A' && c <= 'Z' && r.after_close);
}

// Takes the kept byte c, after the kept byte last, into the reading: "C["
// opens a wrap value whatever stands before the C, any other "[" not
// escaped opens a value, and a "]" not escaped closes it.
void take(Reading* r, unsigned char last, unsigned char c)
{
    bool escaped = r->escaping;
    bool opens_wrap = c == '[' && last == 'C';
    bool opens = opens_wrap || (c == '[' && !escaped);
    bool closes = c == ']' && !escaped;
    r->in_value = (r->in_value || opens) && !closes;
    r->in_wrap_value = (r->in_wrap_value || opens_wrap) && !closes;
    r->kinds = KINDS.of[r->in_value ? 1 : 0];
    r->after_close = closes;
    r->escaping = c == '\\' && !escaped;
}

} // namespace

// Walks the input's kept bytes; each must be the next output byte, behind
// at most one added line feed. The walk is the only reading there is: a
// line feed in the output is added when the kept byte is not a line feed,
// and that byte's own otherwise.
bool reflow_verify(const unsigned char* input, std::size_t input_size, const unsigned char* output,
                   std::size_t output_size)
{
    // A refused record has no tidy form.
    if (reflow_refused_encoding(input, input_size, true) != nullptr) {
        return false;
    }
    Reading r = {KINDS.of[0], false, false, false, false};
    std::size_t i = 0;
    std::size_t o = 0;
    while (i < input_size) {
        // Each input byte takes at most one output byte here, so up to
        // `end` the output cannot run out.
        std::size_t room = output_size - o;
        std::size_t end = input_size - i < room ? input_size : i + room;
        for (; i < end; i++) {
            unsigned char c = input[i];
            Kind kind = r.kinds[c];
            if ((kind | (output[o] ^ c)) == 0) {
                o++;
                r.escaping = false;
                r.after_close = false;
            } else if (kind == DROP) {
                continue;
            } else if (kind == MARK && output[o] == c) {
                take(&r, o > 0 ? output[o - 1] : 0, c);
                o++;
            } else {
                break;
            }
        }
        if (i == input_size) {
            break;
        }
        if (i == end && o < output_size) {
            continue; // white space was dropped: there is room again
        }
        // A kept byte that the output does not have next: a line feed
        // added before it, or a fault.
        unsigned char c = input[i];
        if (r.kinds[c] == DROP) {
            i++;
            continue;
        }
        unsigned char last = o > 0 ? output[o - 1] : 0;
        if (o == output_size || output[o] != '\n' || c == '\n' || o == 0 || last == '\n' ||
            !may_break_before(r, last, c)) {
            return false;
        }
        o++;
        if (o == output_size || output[o] != c) {
            return false;
        }
        o++;
        i++;
        take(&r, last, c);
    }
    return o == output_size;
}
