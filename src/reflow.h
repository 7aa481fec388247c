// SPDX-License-Identifier: MIT
// Reflow engine: drops the white space outside the values of a game record
// and breaks its lines anew near a line limit, at the places the format
// allows. The engine does no I/O: every finished piece of text is handed to
// the output given to reflow_start, in order. The output is stable: run
// again through the engine at the same limit, it comes out the same.
#ifndef SGFREFLOW_REFLOW_H
#define SGFREFLOW_REFLOW_H

#include <cstddef>
#include <cstdint>

// The limit used when none is given.
constexpr std::int16_t DEFAULT_LINE_LIMIT = 79;

// Room for the held bytes of a line (up to the largest limit, 32767 bytes,
// and a little more) and, during reflow_chars, the finished lines gathered
// before it until they are written.
constexpr std::size_t PENDING_CAPACITY = std::size_t{96} * 1024;

// The held bytes start this far into pending; the bytes before them are
// always 0, so that looking back past the start of the line finds none of
// the bytes the rules look for.
constexpr std::size_t PENDING_LOOK_BACK = 3;

// break_at when no break position is known.
constexpr std::int32_t NO_BREAK = -1;

// Where finished text goes: write(context, data, size) is called with each
// piece, in order. The data is only valid during the call.
struct ReflowOutput {
    void (*write)(void* context, const unsigned char* data, std::size_t size);
    void* context;
};

// The state of one run. Fill it with reflow_start; touch it only through
// the reflow_ calls. The pending line is the current output line; once it is
// past the limit with no break position known, its bytes are written as they
// come and only its last few bytes are held, for the rules that look back.
struct ReflowState {
    std::int16_t line_limit;  // break once the line holds this many bytes
    ReflowOutput output;      // receives all finished text
    std::uint64_t line_len;   // bytes in the pending line, written ones too
    std::int32_t pending_len; // bytes of the line's tail held in pending
    std::int32_t written;     // leading held bytes already written
    std::int32_t break_at;    // held index where the line may break
    bool in_value;            // inside a bracketed value
    bool in_wrap_value;       // the value may break between words
    unsigned char pending[PENDING_LOOK_BACK + PENDING_CAPACITY]; // held tail of the line
};

// Makes state a fresh run with the given limit (never 0; a negative limit
// breaks at every break position) writing to output.
void reflow_start(ReflowState* state, std::int16_t line_limit, ReflowOutput output);

// Takes one input byte.
void reflow_char(ReflowState* state, unsigned char c);

// Takes size input bytes; the same as reflow_char on each of them in order.
// Every line that the bytes finish has been handed to the output when it
// returns.
void reflow_chars(ReflowState* state, const unsigned char* data, std::size_t size);

// Writes what is still pending, at the end of input. No line feed follows.
void reflow_finish(ReflowState* state);

#endif
