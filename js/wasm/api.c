/* SPDX-License-Identifier: MIT */
/* The engine's interface for JavaScript, in the WebAssembly module beside
 * the engine's own functions (reflow_chars, reflow_finish,
 * reflow_valid_limit, reflow_parse_limit, reflow_refused_name,
 * reflow_refused_message, reflow_result_name, reflow_result_message,
 * reflow_result_status, reflow_kernel_name, reflow_use_kernel,
 * reflow_verify), which the module exports as they are.
 *
 * Nothing here allocates but sgf_state_new, which takes states from a free
 * list or from the pool: states laid end to end in pages that it adds to
 * the memory as it needs them, so that the pool grows with the memory as
 * far as the memory can grow; and sgf_texts, which takes new pages for
 * texts longer than any before. JavaScript copies its input into the
 * buffer that sgf_input gives, at most SGF_INPUT_CAPACITY bytes at a time
 * (a whole record, for sgf_record, into the room that sgf_texts gives),
 * and receives the engine's output through the imported function
 * env.output(data, size), which must copy the bytes before it returns. */
#include <sgfreflow/reflow.h>

#define SGF_EXPORT(name) __attribute__((export_name(#name))) name
#define SGF_INPUT_CAPACITY ((size_t)64 * 1024)
#define SGF_PAGE ((size_t)64 * 1024)

__attribute__((import_module("env"), import_name("output"))) void
sgf_output(const unsigned char* data, size_t size);

static unsigned char input[SGF_INPUT_CAPACITY]; /* JavaScript's bytes for the next call */

/* A state in use, or a link of the free list. */
typedef union Slot {
    ReflowState state;
    union Slot* next;
} Slot;

static Slot* free_slots; /* states given back, for reuse */

/* The pool's room not yet handed out: pool_left bytes from pool_next.
 * While that room ends where the memory ends, the pages that sgf_state_new
 * adds follow it; once sgf_texts has grown the memory behind it, the pool
 * starts again in the new pages. */
static unsigned char* pool_next;
static size_t pool_left;

static unsigned char* texts;  /* room for reflow_verify's two texts */
static size_t texts_capacity; /* bytes of room there */

/* The engine's output, handed to JavaScript. */
static void write_output(void* context, const unsigned char* data, size_t size)
{
    (void)context;
    sgf_output(data, size);
}

/* Return the input buffer. */
unsigned char* SGF_EXPORT(sgf_input)(void)
{
    return input;
}

/* Return the size of the input buffer. */
size_t SGF_EXPORT(sgf_input_capacity)(void)
{
    return SGF_INPUT_CAPACITY;
}

/* Return a state to start, or NULL when memory cannot grow. */
ReflowState* SGF_EXPORT(sgf_state_new)(void)
{
    if (free_slots != NULL) {
        Slot* slot = free_slots;
        free_slots = slot->next;
        return &slot->state;
    }
    if (pool_left < sizeof(Slot)) {
        size_t end = __builtin_wasm_memory_size(0) * SGF_PAGE;
        if (pool_next == NULL || (size_t)(pool_next + pool_left) != end) {
            pool_next = (unsigned char*)end;
            pool_left = 0;
        }
        /* A quarter of the memory more at a time, and less near the end of
         * what the memory may grow to, down to what one more state needs:
         * a runtime may do work of the whole memory's size at each growth. */
        size_t needed = (sizeof(Slot) - pool_left + SGF_PAGE - 1) / SGF_PAGE;
        size_t pages = __builtin_wasm_memory_size(0) / 4;
        if (pages < needed) {
            pages = needed;
        }
        while (__builtin_wasm_memory_grow(0, pages) == (size_t)-1) {
            if (pages == needed) {
                return NULL;
            }
            pages = pages / 2 > needed ? pages / 2 : needed;
        }
        pool_left += pages * SGF_PAGE;
    }
    Slot* slot = (Slot*)pool_next;
    pool_next += sizeof(Slot);
    pool_left -= sizeof(Slot);
    return &slot->state;
}

/* Gives a state back, for the next sgf_state_new. */
void SGF_EXPORT(sgf_state_free)(ReflowState* state)
{
    Slot* slot = (Slot*)state;
    slot->next = free_slots;
    free_slots = slot;
}

/* reflow_start with the output to JavaScript; limit must be valid. */
void SGF_EXPORT(sgf_start)(ReflowState* state, int limit)
{
    ReflowOutput output = {write_output, NULL};
    reflow_start(state, (int16_t)limit, output);
}

/* The options of sgf_record, as bits of its flags. */
enum {
    SGF_KEEP_FINAL_LINE_FEED = 1, /* keep_final_line_feed */
    SGF_RECORDS_ONLY = 2,         /* records_only */
    SGF_CHECK_ONLY = 4            /* the result alone: no output, no second reading */
};

/* reflow_record on the size bytes of data by the run of state, at limit,
 * with the options that flags give, the output to JavaScript. */
ReflowResult SGF_EXPORT(sgf_record)(ReflowState* state, const unsigned char* data, size_t size,
                                    long limit, int flags)
{
    ReflowRecordOptions options;
    reflow_record_defaults(&options);
    options.limit = limit;
    options.keep_final_line_feed = (flags & SGF_KEEP_FINAL_LINE_FEED) != 0;
    options.records_only = (flags & SGF_RECORDS_ONLY) != 0;
    options.verify = (flags & SGF_CHECK_ONLY) == 0;
    ReflowOutput output = {(flags & SGF_CHECK_ONLY) != 0 ? NULL : write_output, NULL};
    return reflow_record(state, data, size, &options, output);
}

/* Return room for size bytes (a record and its tidy form, for
 * reflow_verify; a record, for sgf_record; a limit's text, for
 * reflow_parse_limit), or NULL when memory cannot grow: the input buffer when
 * they fit there, else room of new pages, kept for the next call and
 * replaced only by a larger one. */
unsigned char* SGF_EXPORT(sgf_texts)(size_t size)
{
    if (size <= SGF_INPUT_CAPACITY) {
        return input;
    }
    if (size > texts_capacity) {
        size_t pages = (size + SGF_PAGE - 1) / SGF_PAGE;
        size_t first = __builtin_wasm_memory_grow(0, pages);
        if (first == (size_t)-1) {
            return NULL;
        }
        texts = (unsigned char*)(first * SGF_PAGE);
        texts_capacity = pages * SGF_PAGE;
    }
    return texts;
}
