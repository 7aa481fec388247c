/* SPDX-License-Identifier: MIT */
/* The engine's interface for JavaScript, in the WebAssembly module beside
 * the engine's own functions (reflow_chars, reflow_finish,
 * reflow_valid_limit, reflow_check_encoding, reflow_refused_encoding,
 * reflow_kernel_name, reflow_use_kernel), which the module exports as they
 * are.
 *
 * Nothing here allocates but sgf_state_new, which takes states from a free
 * list or from new pages of memory. JavaScript copies its input into the
 * buffer that sgf_input gives, at most SGF_INPUT_CAPACITY bytes at a time,
 * and receives the engine's output through the imported function
 * env.output(data, size), which must copy the bytes before it returns. */
#include <sgfreflow/reflow.h>

#define SGF_EXPORT(name) __attribute__((export_name(#name))) name
#define SGF_INPUT_CAPACITY ((size_t)64 * 1024)
#define SGF_PAGE ((size_t)64 * 1024)

__attribute__((import_module("env"), import_name("output"))) void
sgf_output(const unsigned char* data, size_t size);

/* Hands the engine's output to JavaScript. */
static void write_output(void* context, const unsigned char* data, size_t size)
{
    (void)context;
    sgf_output(data, size);
}

static unsigned char input[SGF_INPUT_CAPACITY]; /* JavaScript's bytes for the next call */
static const char* encoding_name;               /* set by reflow_check_encoding */
static size_t head_used;                        /* input bytes the last sgf_take_head took */

/* A run: the engine's state, first, and the bytes that decide the input's
 * encoding while they are held. */
typedef struct Run {
    ReflowState state;
    ReflowHead head;
} Run;

/* A run in use, or a link of the free list. */
typedef union Slot {
    Run run;
    union Slot* next;
} Slot;

static Slot* free_slots; /* states given back, for reuse */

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
        return &slot->run.state;
    }
    size_t pages = (sizeof(Slot) + SGF_PAGE - 1) / SGF_PAGE;
    size_t first = __builtin_wasm_memory_grow(0, pages);
    if (first == (size_t)-1) {
        return NULL;
    }
    return &((Slot*)(first * SGF_PAGE))->run.state;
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
    ((Run*)state)->head.size = 0;
}

/* reflow_take_head on the first size bytes of the input buffer, with the
 * held bytes of state's run (at_end: they end the record); once the input
 * is bytes, the engine has taken the held ones. sgf_head_used tells how
 * many input bytes were taken, sgf_name_slot the name of a refusal. */
int SGF_EXPORT(sgf_take_head)(ReflowState* state, size_t size, int at_end)
{
    ReflowHead* head = &((Run*)state)->head;
    int answer = reflow_take_head(head, input, size, at_end != 0, &head_used, &encoding_name);
    if (answer == REFLOW_ENCODING_BYTES) {
        reflow_chars(state, head->bytes, head->size);
    }
    return answer;
}

/* Return how many input bytes the last sgf_take_head took. */
size_t SGF_EXPORT(sgf_head_used)(void)
{
    return head_used;
}

/* Return a place for the name that reflow_check_encoding sets. */
const char** SGF_EXPORT(sgf_name_slot)(void)
{
    return &encoding_name;
}
