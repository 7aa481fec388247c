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
//
// The reading takes the output in pieces, as reflow_record hands it the
// engine's output while it is written; reflow_verify is one piece.
#include "reflow_verify.h"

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

const Kind* kinds_of(const VerifyReading& r)
{
    return KINDS.of[r.in_value ? 1 : 0];
}

// Return whether a line may break before the kept byte c, which is not a
// line feed, after the kept byte last.
bool may_break_before(const VerifyReading& r, unsigned char last, unsigned char c)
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
void take(VerifyReading* r, unsigned char last, unsigned char c)
{
    bool escaped = r->escaping;
    bool opens_wrap = c == '[' && last == 'C';
    bool opens = opens_wrap || (c == '[' && !escaped);
    bool closes = c == ']' && !escaped;
    r->in_value = (r->in_value || opens) && !closes;
    r->in_wrap_value = (r->in_wrap_value || opens_wrap) && !closes;
    r->after_close = closes;
    r->escaping = c == '\\' && !escaped;
}

} // namespace

void verify_start(VerifyRun* v, const unsigned char* input, std::size_t size)
{
    *v = VerifyRun{input, size,  0,    VerifyReading{false, false, false, false}, 0, 0,
                   false, false, false};
    // A refused record has no tidy form.
    v->failed = reflow_refused_encoding(input, size, true) != nullptr;
}

// Walks the input's kept bytes; each must be the next output byte, behind
// at most one added line feed. The walk is the only reading there is: a
// line feed in the output is added when the kept byte is not a line feed,
// and that byte's own otherwise.
void verify_piece(VerifyRun* v, const unsigned char* output, std::size_t output_size)
{
    if (v->failed || output_size == 0) {
        return;
    }
    const unsigned char* input = v->input;
    const std::size_t input_size = v->input_size;
    std::size_t i = v->at;
    std::size_t o = 0;
    VerifyReading r = v->reading;
    const Kind* kinds = kinds_of(r);
    bool failed = false;
    if (v->after_break) {
        // The last piece ended with an added line feed: the kept byte it
        // was added before comes first here.
        failed = output[0] != input[i];
        if (!failed) {
            take(&r, v->before_break, input[i]);
            kinds = kinds_of(r);
            o++;
            i++;
            v->after_break = false;
        }
    }
    while (!failed && o < output_size) {
        if (i == input_size) {
            failed = true; // output past the input's last kept byte
            break;
        }
        // Each input byte takes at most one output byte here, so up to
        // `end` the output cannot run out.
        std::size_t room = output_size - o;
        std::size_t end = input_size - i < room ? input_size : i + room;
        for (; i < end; i++) {
            unsigned char c = input[i];
            Kind kind = kinds[c];
            if ((kind | (output[o] ^ c)) == 0) {
                o++;
                r.escaping = false;
                r.after_close = false;
            } else if (kind == DROP) {
                continue;
            } else if (kind == MARK && output[o] == c) {
                take(&r, o > 0 ? output[o - 1] : v->last, c);
                kinds = kinds_of(r);
                o++;
            } else {
                break;
            }
        }
        if (i == end) {
            continue; // white space was dropped, or the piece is done
        }
        // A kept byte that the output does not have next: a line feed
        // added before it, or a fault.
        unsigned char c = input[i];
        bool started = o > 0 || v->started;
        unsigned char last = o > 0 ? output[o - 1] : v->last;
        if (output[o] != '\n' || c == '\n' || !started || last == '\n' ||
            !may_break_before(r, last, c)) {
            failed = true;
            break;
        }
        o++;
        if (o == output_size) {
            v->after_break = true;
            v->before_break = last;
            break;
        }
        if (output[o] != c) {
            failed = true;
            break;
        }
        o++;
        i++;
        take(&r, last, c);
        kinds = kinds_of(r);
    }
    v->failed = failed;
    v->at = i;
    v->reading = r;
    v->last = output[output_size - 1];
    v->started = true;
}

bool verify_end(VerifyRun* v)
{
    if (v->failed || v->after_break) {
        return false;
    }
    // What is left of the input must be white space that the rules drop.
    const Kind* kinds = kinds_of(v->reading);
    for (std::size_t i = v->at; i < v->input_size; i++) {
        if (kinds[v->input[i]] != DROP) {
            return false;
        }
    }
    return true;
}

bool reflow_verify(const unsigned char* input, std::size_t input_size, const unsigned char* output,
                   std::size_t output_size)
{
    VerifyRun v;
    verify_start(&v, input, input_size);
    verify_piece(&v, output, output_size);
    return verify_end(&v);
}
