/* SPDX-License-Identifier: MIT */
/* Reflow engine: drops the white space outside the values of a game record
 * and breaks its lines anew near a line limit, at the places the format
 * allows. The engine does no I/O: every finished piece of text is handed to
 * the output given to reflow_start, in order. The output is stable: run
 * again through the engine at the same limit, it comes out the same.
 *
 * A C header (C99 and later) that C++ includes as it stands. */
#ifndef SGFREFLOW_REFLOW_H
#define SGFREFLOW_REFLOW_H

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
/* The std:: names of the types, for C++ programs written against them. */
#include <cstddef>
#include <cstdint>

extern "C" {
#endif

/* The limit used when none is given. */
#define DEFAULT_LINE_LIMIT ((int16_t)79)

/* Room for the held bytes of a line (up to the largest limit, 32767 bytes,
 * and a little more) and, during reflow_chars, the finished lines gathered
 * before it until they are written. */
#define PENDING_CAPACITY ((size_t)96 * 1024)

/* The held bytes start this far into pending; the bytes before them are
 * always 0, so that looking back past the start of the line finds none of
 * the bytes the rules look for. */
#define PENDING_LOOK_BACK ((size_t)3)

/* break_at when no break position is known. */
#define NO_BREAK ((int32_t)-1)

/* Where finished text goes: write(context, data, size) is called with each
 * piece, in order. The data is only valid during the call. */
typedef struct ReflowOutput {
    void (*write)(void* context, const unsigned char* data, size_t size);
    void* context;
} ReflowOutput;

/* The state of one run. Fill it with reflow_start; touch it only through
 * the reflow_ calls. The pending line is the current output line; once it is
 * past the limit with no break position known, its bytes are written as they
 * come and only its last few bytes are held, for the rules that look back.
 * About 96 KiB: keep it static or on the heap. */
typedef struct ReflowState {
    int16_t line_limit;  /* break once the line holds this many bytes */
    ReflowOutput output; /* receives all finished text */
    uint64_t line_len;   /* bytes in the pending line, written ones too */
    int32_t pending_len; /* bytes of the line's tail held in pending */
    int32_t written;     /* leading held bytes already written */
    int32_t break_at;    /* held index where the line may break */
    bool in_value;       /* inside a bracketed value */
    bool in_wrap_value;  /* the value may break between words */
    uint8_t escapes;     /* bit k: the k-th kept byte back from the next is escaped */
    unsigned char pending[PENDING_LOOK_BACK + PENDING_CAPACITY]; /* held tail of the line */
} ReflowState;

/* Return whether limit is a line limit: from -32768 to 32767, and not 0. */
bool reflow_valid_limit(long limit);

/* Makes state a fresh run with the given limit (never 0; a negative limit
 * breaks at every break position) writing to output. */
void reflow_start(ReflowState* state, int16_t line_limit, ReflowOutput output);

/* Takes one input byte. */
void reflow_char(ReflowState* state, unsigned char c);

/* Takes size input bytes; the same as reflow_char on each of them in order.
 * Every line that the bytes finish has been handed to the output when it
 * returns. */
void reflow_chars(ReflowState* state, const unsigned char* data, size_t size);

/* Writes what is still pending, at the end of input. No line feed follows. */
void reflow_finish(ReflowState* state);

/* The encodings whose records cannot be reflowed byte by byte: UTF-16 and
 * UTF-32, where every ASCII byte of the record comes with zero bytes. They
 * are known by the byte-order mark that the output would begin with. */
enum {
    REFLOW_ENCODING_UNDECIDED = 0, /* more bytes may still make a mark */
    REFLOW_ENCODING_BYTES = 1,     /* no mark: reflow the input */
    REFLOW_ENCODING_REFUSED = 2    /* a mark of a refused encoding */
};

/* The most bytes, white space aside, that decide the encoding. */
#define REFLOW_ENCODING_HEAD ((size_t)4)

/* Decides on the first size bytes of an input (all of it when at_end), and
 * sets *name ("UTF-16LE", "UTF-16BE", "UTF-32LE" or "UTF-32BE") when it
 * returns REFLOW_ENCODING_REFUSED. Spaces, line feeds and carriage returns
 * in head are skipped, as the engine drops them at the start of a record:
 * a caller may leave them out of head, and hand nothing to the engine while
 * the answer is REFLOW_ENCODING_UNDECIDED. An input that is not refused
 * gives an output that is not refused either. */
int reflow_check_encoding(const unsigned char* head, size_t size, bool at_end, const char** name);

/* The first bytes of an input, white space aside, held until they decide
 * its encoding. Start it zeroed. */
typedef struct ReflowHead {
    unsigned char bytes[REFLOW_ENCODING_HEAD]; /* the bytes that decide */
    size_t size;                               /* how many are held */
} ReflowHead;

/* Takes bytes of data into head while the encoding is undecided, for an
 * input that comes in pieces, and returns reflow_check_encoding's answer on
 * them (at_end: data ends the input); *used is the number of bytes of data
 * taken, *name is set as reflow_check_encoding sets it. Once the answer is
 * REFLOW_ENCODING_BYTES, the engine takes head's bytes and then the rest of
 * data; the white space taken is what the engine would drop. */
int reflow_take_head(ReflowHead* head, const unsigned char* data, size_t size, bool at_end,
                     size_t* used, const char** name);

/* Return the name of the refused encoding that head begins with, or NULL:
 * reflow_check_encoding where only a refusal matters, such as on a whole
 * input with at_end true. */
const char* reflow_refused_encoding(const unsigned char* head, size_t size, bool at_end);

/* The kernel that reflow_chars runs: the fastest that this build has and
 * this processor runs, chosen on the first call, unless reflow_use_kernel
 * chose another. Names: "avx512_vbmi2", "avx2_bmi2", "avx2", "ssse3",
 * "sse2", "neon", "wasm_simd128" and "portable", which every build has. */
const char* reflow_kernel_name(void);

/* Runs the kernel of that name from now on, in every run of the process.
 * Returns false, and changes nothing, when this build lacks it or this
 * processor cannot run it. For tests and benchmarks. */
bool reflow_use_kernel(const char* name);

#ifdef __cplusplus
}
#endif

#endif
