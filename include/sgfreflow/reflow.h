/* SPDX-License-Identifier: MIT */
/* Reflow engine: drops the white space outside the values of a game record
 * and breaks its lines anew near a line limit, at the places the format
 * allows. The engine does no I/O and allocates nothing: every finished
 * piece of text is handed to the output given to reflow_start, in order.
 * The output is stable: run again through the engine at the same limit, it
 * comes out the same.
 *
 * A run refuses a record in UTF-16 or UTF-32, known by the byte-order mark
 * that its output would begin with (every ASCII byte of such a record comes
 * with zero bytes, which reflowing would scatter): it holds the first bytes
 * of its input until they decide, and a refused run writes nothing.
 *
 * A C header (C99 and later) that C++ includes as it stands. Every name it
 * defines begins with SGFREFLOW_, REFLOW_, reflow_ or Reflow. */
#ifndef SGFREFLOW_REFLOW_H
#define SGFREFLOW_REFLOW_H

#include <sgfreflow/version.h>

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
/* The std:: names of the types, for C++ programs written against them. */
#include <cstddef>
#include <cstdint>

extern "C" {
#endif

/* Marks a name kept for programs written against 2.0, to be removed in
 * 3.0; the text says what to use instead. */
#if defined(__GNUC__) || defined(__clang__)
#define SGFREFLOW_DEPRECATED(text) __attribute__((deprecated(text)))
#define SGFREFLOW_DEPRECATED_ENUMERATOR(text) __attribute__((deprecated(text)))
#elif defined(_MSC_VER)
#define SGFREFLOW_DEPRECATED(text) __declspec(deprecated(text))
#define SGFREFLOW_DEPRECATED_ENUMERATOR(text)
#else
#define SGFREFLOW_DEPRECATED(text)
#define SGFREFLOW_DEPRECATED_ENUMERATOR(text)
#endif

/* The limit used when none is given. */
#define SGFREFLOW_DEFAULT_LIMIT ((int16_t)79)

/* Where finished text goes: write(context, data, size) is called with each
 * piece, in order. The data is only valid during the call. */
typedef struct ReflowOutput {
    void (*write)(void* context, const unsigned char* data, size_t size);
    void* context;
} ReflowOutput;

/* The room of a ReflowState, in 64-bit words: the run's state and the held
 * bytes of its current line (up to the largest limit, 32767 bytes, and a
 * little more) with the finished lines gathered before it during
 * reflow_chars. */
#define SGFREFLOW_STATE_WORDS 12300

/* The state of one run: fill it with reflow_start and touch it only through
 * the reflow_ calls; its contents are the library's own. About 96 KiB: keep
 * it static or on the heap. */
typedef struct ReflowState {
    union {
        uint64_t reflow_words[SGFREFLOW_STATE_WORDS];          /* for the alignment */
        unsigned char reflow_bytes[8 * SGFREFLOW_STATE_WORDS]; /* the run's own */
    } reflow_private;
} ReflowState;

/* What reflow_start, reflow_char, reflow_chars and reflow_finish return.
 * A run that has returned anything but REFLOW_OK takes no more bytes and
 * writes nothing more: every later call returns the same, until
 * reflow_start makes the state a new run. */
typedef enum ReflowStatus {
    REFLOW_OK = 0,           /* the bytes were taken */
    REFLOW_REFUSED = 1,      /* the input is in a refused encoding: nothing is written */
    REFLOW_FINISHED = 2,     /* reflow_finish has ended the run: the call did nothing */
    REFLOW_INVALID_LIMIT = 3 /* reflow_start was given the limit 0: the run takes nothing */
} ReflowStatus;

/* Return whether limit is a line limit: from -32768 to 32767, and not 0. */
bool reflow_valid_limit(long limit);

/* Return the number that the programs' limit argument text gives: leading
 * white space (space, tab, line feed, vertical tab, form feed, carriage
 * return), one optional sign, then the decimal digits up to the first
 * byte that is not one; the rest is ignored ("20abc" is 20). No digits
 * give 0; a number of more digits than the range has stays outside it.
 * reflow_valid_limit then says whether it is a limit. */
long reflow_parse_limit(const char* text);

/* Makes state a fresh run with the given limit (a negative limit breaks at
 * every break position) writing to output. Returns REFLOW_OK, or
 * REFLOW_INVALID_LIMIT for the limit 0, which is none: that run refuses
 * every call with it. */
ReflowStatus reflow_start(ReflowState* state, int16_t line_limit, ReflowOutput output);

/* Takes one input byte: the same as reflow_chars on that byte. */
ReflowStatus reflow_char(ReflowState* state, unsigned char c);

/* Takes size input bytes; the same as reflow_char on each of them in order.
 * Every line that the bytes finish has been handed to the output when it
 * returns. Returns REFLOW_REFUSED, and writes nothing, once the first bytes
 * of the input (white space aside) are the byte-order mark of UTF-16 or
 * UTF-32, and on every later call. */
ReflowStatus reflow_chars(ReflowState* state, const unsigned char* data, size_t size);

/* Writes what is still held, at the end of input; no line feed follows.
 * Returns REFLOW_REFUSED, and writes nothing, when the input is in a
 * refused encoding (a few bytes of a mark decide only here). */
ReflowStatus reflow_finish(ReflowState* state);

/* Return the name of the encoding that the run refused ("UTF-16LE",
 * "UTF-16BE", "UTF-32LE" or "UTF-32BE"), or NULL while it refuses none. */
const char* reflow_refused_name(const ReflowState* state);

/* Return the message that the programs give for the encoding the run
 * refused ("Unsupported encoding: UTF-16LE" and so on), or NULL while it
 * refuses none. A static string. */
const char* reflow_refused_message(const ReflowState* state);

/* Return whether the run is inside a value now; after reflow_finish,
 * whether the input ended inside one (a record cut short). */
bool reflow_ended_in_value(const ReflowState* state);

/* Return the name of the refused encoding that the size bytes of data
 * begin with, white space aside (at_end: data is the whole input), or
 * NULL: the check of a run on a whole buffer, without running it. */
const char* reflow_refused_encoding(const unsigned char* data, size_t size, bool at_end);

/* The kernel that reflow_chars runs: the fastest that this build has and
 * this processor runs, chosen on the first call, unless reflow_use_kernel
 * chose another. Names: "avx512_vbmi2", "avx2_bmi2", "avx2", "ssse3",
 * "sse2", "neon", "wasm_simd128" and "portable", which every build has. */
const char* reflow_kernel_name(void);

/* Runs the kernel of that name from now on, in every run of the process.
 * Returns false, and changes nothing, when this build lacks it or this
 * processor cannot run it. For tests and benchmarks. */
bool reflow_use_kernel(const char* name);

/* Return whether output is a tidy form of input: the input with the
 * spaces, line feeds and carriage returns outside values removed and line
 * feeds added only where a line may break, every other byte kept, in
 * order. Any line limit's output passes; an input in a refused encoding
 * has no tidy form. A second reading written apart from the engine, for a
 * caller to run before it replaces a record with the engine's output. */
bool reflow_verify(const unsigned char* input, size_t input_size, const unsigned char* output,
                   size_t output_size);

/* A whole record at once: the rules that every front end applies around
 * the engine, so that the programs, the bindings and the page decide alike.
 *
 * What reflow_record made of a record, best first, and the outcomes that
 * the programs add around it (their command line, reading and writing),
 * so that every message and exit status is in this one list. */
typedef enum ReflowResult {
    REFLOW_RESULT_TIDIED = 0,           /* the output has the tidy record, which differs */
    REFLOW_RESULT_UNCHANGED = 1,        /* the tidy record is the input itself */
    REFLOW_RESULT_INVALID_LIMIT = 2,    /* "Invalid limit" */
    REFLOW_RESULT_REFUSED_ENCODING = 3, /* UTF-16 or UTF-32: "Unsupported encoding: UTF-16LE" */
    REFLOW_RESULT_NOT_A_RECORD = 4,     /* no game tree first: "Not a game record" */
    REFLOW_RESULT_CUT_SHORT = 5,        /* the input ends inside a value */
    REFLOW_RESULT_FAULTY = 6,           /* the tidy bytes failed their second reading */
    REFLOW_RESULT_INVALID_OPTIONS = 7,  /* options from a newer library than this one */
    REFLOW_RESULT_ARGUMENTS = 8,        /* the programs: "Wrong number of arguments." */
    REFLOW_RESULT_READ_ERROR = 9,       /* "Read error: " and the system's reason */
    REFLOW_RESULT_WRITE_ERROR = 10,     /* "Write error: " and the system's reason */
    REFLOW_RESULT_INPUT_IS_OUTPUT = 11  /* "Input file is output file" */
} ReflowResult;

/* How reflow_record treats a record. Fill it with reflow_record_defaults,
 * then change what differs: size tells the library which fields the caller
 * knows, so that fields can be added without breaking callers built
 * before them (those fields then take their defaults). */
typedef struct ReflowRecordOptions {
    size_t size;               /* sizeof (ReflowRecordOptions) as the caller was built */
    long limit;                /* the line limit: SGFREFLOW_DEFAULT_LIMIT */
    bool keep_final_line_feed; /* an input that ends with a line feed keeps one: false */
    bool records_only;         /* refuse what is no game record or is cut short: false */
    bool verify;               /* read the tidy bytes again before they count: true */
} ReflowRecordOptions;

/* Fills options with the defaults, which are the sgfreflow program's:
 * the limit 79, no final line feed kept, any bytes taken, the tidy bytes
 * read again. */
void reflow_record_defaults(ReflowRecordOptions* options);

/* Tidies the size bytes of input, a whole record, by the run in state
 * (which it starts; the caller owns it, reused from record to record)
 * with options (NULL: the defaults), writing the tidy record to output in
 * pieces as it is made. The checks, in order: the limit; the encoding
 * (state then names it, as reflow_refused_name does); with records_only,
 * whether the input is a game record: "(" first, after a UTF-8 byte-order
 * mark and white space (space, tab, line feed, vertical tab, form feed,
 * carriage return), and after the run, whether it ended inside a value.
 * With keep_final_line_feed, an input that ends with a line feed gets one
 * at the end when the tidy bytes lack it. With verify, the tidy bytes are
 * read again apart from the engine (reflow_verify) as they are written.
 *
 * Only REFLOW_RESULT_TIDIED hands the output over: on any other result
 * what the output received (for UNCHANGED, the input's own bytes; for
 * CUT_SHORT and FAULTY, bytes not to be used) is to be dropped, and the
 * record is left as it is. An output whose write is NULL receives nothing:
 * the result alone is wanted, as for a check. */
ReflowResult reflow_record(ReflowState* state, const unsigned char* input, size_t size,
                           const ReflowRecordOptions* options, ReflowOutput output);

/* Return the message of result, in the words the programs use: for
 * REFLOW_RESULT_REFUSED_ENCODING the encoding that the run in state (NULL:
 * none known) refused; for the read and write errors the words before the
 * system's reason; NULL for TIDIED and UNCHANGED. A static string. */
const char* reflow_result_message(ReflowResult result, const ReflowState* state);

/* Return the name of result, the same in every binding: "tidied",
 * "unchanged", "invalid-limit", "refused-encoding", "not-a-record",
 * "cut-short", "faulty", "invalid-options", "arguments", "read-error",
 * "write-error" or "input-is-output"; NULL for a value not in the list. */
const char* reflow_result_name(ReflowResult result);

/* Return the exit status that the programs end with for result: 0 for
 * TIDIED and UNCHANGED, 1 for ARGUMENTS, 2 for INVALID_LIMIT and
 * INVALID_OPTIONS, 3 for NOT_A_RECORD, CUT_SHORT and the input and
 * output errors, 4 for REFUSED_ENCODING, 5 for FAULTY (a fault of the
 * engine). */
int reflow_result_status(ReflowResult result);

/* Return the version of the library: SGFREFLOW_VERSION_STRING as it was
 * built. */
const char* reflow_version(void);

/* Kept for programs written against 2.0, to be removed in 3.0. */

/* The names of 2.0's constants: the default limit, and the sizes and the
 * break value of the held line, which is the library's own now. */
/* clang-format off */
enum {
    SGFREFLOW_DEPRECATED_DEFAULT_LINE_LIMIT_
        SGFREFLOW_DEPRECATED_ENUMERATOR("use SGFREFLOW_DEFAULT_LIMIT") = SGFREFLOW_DEFAULT_LIMIT,
    SGFREFLOW_DEPRECATED_PENDING_CAPACITY_
        SGFREFLOW_DEPRECATED_ENUMERATOR("the held line is the library's own") = 96 * 1024,
    SGFREFLOW_DEPRECATED_PENDING_LOOK_BACK_
        SGFREFLOW_DEPRECATED_ENUMERATOR("the held line is the library's own") = 3,
    SGFREFLOW_DEPRECATED_NO_BREAK_
        SGFREFLOW_DEPRECATED_ENUMERATOR("the held line is the library's own") = -1
};
/* clang-format on */
#define DEFAULT_LINE_LIMIT ((int16_t)SGFREFLOW_DEPRECATED_DEFAULT_LINE_LIMIT_)
#define PENDING_CAPACITY ((size_t)SGFREFLOW_DEPRECATED_PENDING_CAPACITY_)
#define PENDING_LOOK_BACK ((size_t)SGFREFLOW_DEPRECATED_PENDING_LOOK_BACK_)
#define NO_BREAK ((int32_t)SGFREFLOW_DEPRECATED_NO_BREAK_)

/* The answers of reflow_check_encoding and reflow_take_head. */
enum {
    REFLOW_ENCODING_UNDECIDED = 0, /* more bytes may still make a mark */
    REFLOW_ENCODING_BYTES = 1,     /* no mark: reflow the input */
    REFLOW_ENCODING_REFUSED = 2    /* a mark of a refused encoding */
};

/* The most bytes, white space aside, that decide the encoding. */
#define REFLOW_ENCODING_HEAD ((size_t)4)

/* Decides on the first size bytes of an input (all of it when at_end), and
 * sets *name when it returns REFLOW_ENCODING_REFUSED. A run decides by
 * itself now. */
SGFREFLOW_DEPRECATED("a run checks its own input; reflow_refused_encoding checks a buffer")
int reflow_check_encoding(const unsigned char* head, size_t size, bool at_end, const char** name);

/* The first bytes of an input, white space aside, held until they decide
 * its encoding, for reflow_take_head. Start it zeroed. */
typedef struct ReflowHead {
    unsigned char bytes[REFLOW_ENCODING_HEAD]; /* the bytes that decide */
    size_t size;                               /* how many are held */
} ReflowHead;

/* Takes bytes of data into head while the encoding is undecided and
 * returns reflow_check_encoding's answer on them; *used is the number of
 * bytes of data taken. A run holds its own head now: hand it the input as
 * it comes. */
SGFREFLOW_DEPRECATED("a run holds its own head: hand reflow_chars the input as it comes")
int reflow_take_head(ReflowHead* head, const unsigned char* data, size_t size, bool at_end,
                     size_t* used, const char** name);

#ifdef __cplusplus
}
#endif

#endif
