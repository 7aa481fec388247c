// SPDX-License-Identifier: MIT
// A whole record at once, and the one list of results with their words:
// what the programs, the bindings and the page do around the engine, so
// that each of them keeps only its own reading and writing. The run, the
// comparison with the input and the second reading go together in one
// pass over the engine's output as it is written.
#include "reflow_internal.h"
#include "reflow_verify.h"

#include <cstring>

namespace {

// One result's name, message and exit status.
struct ResultEntry {
    const char* name;
    const char* message;
    int status;
};

// Indexed by ReflowResult.
constexpr ResultEntry RESULTS[] = {
    {"tidied", nullptr, 0},
    {"unchanged", nullptr, 0},
    {"invalid-limit", "Invalid limit", 2},
    {"refused-encoding", "Unsupported encoding", 4},
    {"not-a-record", "Not a game record", 3},
    {"cut-short", "Cut short inside a value", 3},
    {"faulty",
     "internal error: the tidied record differs from the record beyond white space; nothing was "
     "written",
     5},
    {"invalid-options", "Options from a newer sgfreflow than this library", 2},
    {"arguments", "Wrong number of arguments.", 1},
    {"read-error", "Read error: ", 3},
    {"write-error", "Write error: ", 3},
    {"input-is-output", "Input file is output file", 3},
};
constexpr int RESULT_COUNT = static_cast<int>(sizeof RESULTS / sizeof RESULTS[0]);

const ResultEntry* result_entry(ReflowResult result)
{
    int index = static_cast<int>(result);
    return index >= 0 && index < RESULT_COUNT ? &RESULTS[index] : nullptr;
}

// Return whether the size bytes of input are a game record by their first
// bytes: "(" after a UTF-8 byte-order mark and the white space that may
// stand before a game tree (space, and tab to carriage return).
bool is_record(const unsigned char* input, std::size_t size)
{
    std::size_t at = size >= 3 && std::memcmp(input, "\xEF\xBB\xBF", 3) == 0 ? 3 : 0;
    while (at < size && (input[at] == ' ' || (input[at] >= '\t' && input[at] <= '\r'))) {
        at++;
    }
    return at < size && input[at] == '(';
}

// What the pass learns of the engine's output on its way to the caller's.
struct Pass {
    const unsigned char* input;
    std::size_t input_size;
    std::size_t written; // bytes of output so far
    bool same;           // they are the input's first bytes
    bool verify;         // read them again
    unsigned char last;  // the last of them
    ReflowOutput output; // the caller's
    VerifyRun reading;
};

// The engine's output during the pass: compared with the input, read
// again, and handed on.
void take_piece(void* context, const unsigned char* data, std::size_t size)
{
    Pass* pass = static_cast<Pass*>(context);
    if (size == 0) {
        return;
    }
    pass->same = pass->same && size <= pass->input_size - pass->written &&
                 std::memcmp(pass->input + pass->written, data, size) == 0;
    pass->written += size;
    pass->last = data[size - 1];
    if (pass->verify) {
        verify_piece(&pass->reading, data, size);
    }
    if (pass->output.write != nullptr) {
        pass->output.write(pass->output.context, data, size);
    }
}

// Reads the caller's options over the defaults: only the fields that its
// size covers. Returns false for a size that this library cannot read.
bool read_options(const ReflowRecordOptions* given, ReflowRecordOptions* options)
{
    reflow_record_defaults(options);
    if (given == nullptr) {
        return true;
    }
    if (given->size < sizeof given->size || given->size > sizeof *options) {
        return false;
    }
    std::memcpy(options, given, given->size);
    options->size = sizeof *options;
    return true;
}

} // namespace

void reflow_record_defaults(ReflowRecordOptions* options)
{
    options->size = sizeof *options;
    options->limit = SGFREFLOW_DEFAULT_LIMIT;
    options->keep_final_line_feed = false;
    options->records_only = false;
    options->verify = true;
}

ReflowResult reflow_record(ReflowState* state, const unsigned char* input, std::size_t size,
                           const ReflowRecordOptions* options, ReflowOutput output)
{
    ReflowRecordOptions taken;
    if (!read_options(options, &taken)) {
        return REFLOW_RESULT_INVALID_OPTIONS;
    }
    if (!reflow_valid_limit(taken.limit)) {
        return REFLOW_RESULT_INVALID_LIMIT;
    }
    Pass pass = {input, size, 0, true, taken.verify, 0, output, {}};
    reflow_start(state, static_cast<std::int16_t>(taken.limit), ReflowOutput{take_piece, &pass});
    // A refused encoding comes first: the run decides on the first bytes
    // and writes nothing, and the state then names the encoding.
    if (reflow_refused_encoding(input, size, true) != nullptr) {
        reflow_chars(state, input, size);
        reflow_finish(state);
        return REFLOW_RESULT_REFUSED_ENCODING;
    }
    if (taken.records_only && !is_record(input, size)) {
        return REFLOW_RESULT_NOT_A_RECORD;
    }
    if (taken.verify) {
        verify_start(&pass.reading, input, size);
    }
    reflow_chars(state, input, size);
    reflow_finish(state);
    if (taken.records_only && reflow_ended_in_value(state)) {
        return REFLOW_RESULT_CUT_SHORT;
    }
    // A record that ended with a line feed, as editors save it, keeps one;
    // the second reading is of the engine's bytes alone.
    bool reading_ok = !taken.verify || verify_end(&pass.reading);
    if (taken.keep_final_line_feed && size > 0 && input[size - 1] == '\n' &&
        (pass.written == 0 || pass.last != '\n')) {
        pass.verify = false;
        static const unsigned char line_feed = '\n';
        take_piece(&pass, &line_feed, 1);
    }
    if (pass.same && pass.written == size) {
        return REFLOW_RESULT_UNCHANGED;
    }
    return reading_ok ? REFLOW_RESULT_TIDIED : REFLOW_RESULT_FAULTY;
}

const char* reflow_result_message(ReflowResult result, const ReflowState* state)
{
    if (result == REFLOW_RESULT_REFUSED_ENCODING && state != nullptr &&
        reflow_refused_message(state) != nullptr) {
        return reflow_refused_message(state);
    }
    const ResultEntry* entry = result_entry(result);
    return entry != nullptr ? entry->message : nullptr;
}

const char* reflow_result_name(ReflowResult result)
{
    const ResultEntry* entry = result_entry(result);
    return entry != nullptr ? entry->name : nullptr;
}

int reflow_result_status(ReflowResult result)
{
    const ResultEntry* entry = result_entry(result);
    return entry != nullptr ? entry->status : 5;
}
