// SPDX-License-Identifier: MIT
// What every front end checks before the engine reflows: the line limit
// and its argument, and whether the record is in an encoding that
// reflowing would destroy, which a run decides on its first bytes. One
// implementation, so that the command line and the bindings refuse the
// same inputs with the same words.
#include "reflow_internal.h"

#include <cstring>

namespace {

// The byte-order marks of the encodings the engine refuses, with the
// message the programs give for each. A mark that begins another one comes
// after it.
struct Mark {
    unsigned char bytes[REFLOW_ENCODING_HEAD];
    std::size_t size;
    const char* name;
    const char* message;
};
#define SGFREFLOW_MARK(name) name, "Unsupported encoding: " name
constexpr Mark MARKS[] = {
    {{0xFF, 0xFE, 0x00, 0x00}, 4, SGFREFLOW_MARK("UTF-32LE")},
    {{0x00, 0x00, 0xFE, 0xFF}, 4, SGFREFLOW_MARK("UTF-32BE")},
    {{0xFF, 0xFE, 0, 0}, 2, SGFREFLOW_MARK("UTF-16LE")},
    {{0xFE, 0xFF, 0, 0}, 2, SGFREFLOW_MARK("UTF-16BE")},
};
#undef SGFREFLOW_MARK
constexpr std::size_t NO_MARK = sizeof MARKS / sizeof MARKS[0];

// The output begins with the first bytes of the input that are not white
// space: before them the engine is outside any value, and no byte of a mark
// opens one. So those bytes, at most REFLOW_ENCODING_HEAD of them, decide.
// Decides on the first size bytes of an input (all of it when at_end), and
// sets *mark to the index in MARKS of a refused one.
int decide(const unsigned char* head, std::size_t size, bool at_end, std::size_t* mark)
{
    unsigned char first[REFLOW_ENCODING_HEAD];
    std::size_t got = 0;
    for (std::size_t i = 0; i < size && got < REFLOW_ENCODING_HEAD; i++) {
        if (!reflow_dropped_white(head[i])) {
            first[got++] = head[i];
        }
    }
    if (!at_end && got < REFLOW_ENCODING_HEAD) {
        for (const Mark& m : MARKS) {
            if (m.size > got && std::memcmp(m.bytes, first, got) == 0) {
                return REFLOW_ENCODING_UNDECIDED;
            }
        }
    }
    for (std::size_t i = 0; i < NO_MARK; i++) {
        if (MARKS[i].size <= got && std::memcmp(MARKS[i].bytes, first, MARKS[i].size) == 0) {
            *mark = i;
            return REFLOW_ENCODING_REFUSED;
        }
    }
    return REFLOW_ENCODING_BYTES;
}

// Takes bytes of data into bytes[*held ..] while the encoding is
// undecided, and returns the answer on them; *used is the number of bytes
// of data taken, *mark is set as decide sets it.
int take_head(unsigned char* bytes, std::size_t* held, const unsigned char* data, std::size_t size,
              bool at_end, std::size_t* used, std::size_t* mark)
{
    int answer = REFLOW_ENCODING_UNDECIDED;
    std::size_t at = 0;
    while (answer == REFLOW_ENCODING_UNDECIDED && at < size && *held < REFLOW_ENCODING_HEAD) {
        unsigned char c = data[at++];
        if (!reflow_dropped_white(c)) {
            bytes[(*held)++] = c;
            answer = decide(bytes, *held, false, mark);
        }
    }
    if (answer == REFLOW_ENCODING_UNDECIDED && at_end) {
        answer = decide(bytes, *held, true, mark);
    }
    *used = at;
    return answer;
}

} // namespace

bool reflow_valid_limit(long limit)
{
    return limit != 0 && limit >= -32768 && limit <= 32767;
}

long reflow_parse_limit(const char* text)
{
    const char* p = text;
    while (*p == ' ' || (*p >= '\t' && *p <= '\r')) {
        p++;
    }
    bool negative = false;
    if (*p == '+' || *p == '-') {
        negative = *p == '-';
        p++;
    }
    // Stop growing past the largest magnitude in range, so that a digit
    // string of any length cannot overflow and stays out of range.
    long value = 0;
    for (; *p >= '0' && *p <= '9'; p++) {
        if (value <= 32768) {
            value = value * 10 + (*p - '0');
        }
    }
    return negative ? -value : value;
}

std::size_t reflow_take_run_head(ReflowRun* run, const unsigned char* data, std::size_t size,
                                 bool at_end)
{
    if (run->head_state != HEAD_UNDECIDED) {
        return 0;
    }
    std::size_t held = run->head_size;
    std::size_t used = 0;
    std::size_t mark = NO_MARK;
    int answer = take_head(run->head, &held, data, size, at_end, &used, &mark);
    run->head_size = static_cast<std::uint8_t>(held);
    if (answer == REFLOW_ENCODING_BYTES) {
        run->head_state = HEAD_BYTES;
    } else if (answer == REFLOW_ENCODING_REFUSED) {
        run->head_state = HEAD_REFUSED;
        run->refused = static_cast<std::uint8_t>(mark);
    }
    return used;
}

const char* reflow_refused_name(const ReflowState* state)
{
    const ReflowRun* run = reflow_run(state);
    return run->head_state == HEAD_REFUSED ? MARKS[run->refused].name : nullptr;
}

const char* reflow_refused_message(const ReflowState* state)
{
    const ReflowRun* run = reflow_run(state);
    return run->head_state == HEAD_REFUSED ? MARKS[run->refused].message : nullptr;
}

bool reflow_ended_in_value(const ReflowState* state)
{
    return reflow_run(state)->in_value;
}

const char* reflow_refused_encoding(const unsigned char* data, std::size_t size, bool at_end)
{
    std::size_t mark = NO_MARK;
    if (decide(data, size, at_end, &mark) != REFLOW_ENCODING_REFUSED) {
        return nullptr;
    }
    return MARKS[mark].name;
}

// 2.0's encoding checks, over the same rules.

int reflow_check_encoding(const unsigned char* head, std::size_t size, bool at_end,
                          const char** name)
{
    std::size_t mark = NO_MARK;
    int answer = decide(head, size, at_end, &mark);
    if (answer == REFLOW_ENCODING_REFUSED && name != nullptr) {
        *name = MARKS[mark].name;
    }
    return answer;
}

int reflow_take_head(ReflowHead* head, const unsigned char* data, std::size_t size, bool at_end,
                     std::size_t* used, const char** name)
{
    std::size_t mark = NO_MARK;
    int answer = take_head(head->bytes, &head->size, data, size, at_end, used, &mark);
    if (answer == REFLOW_ENCODING_REFUSED && name != nullptr) {
        *name = MARKS[mark].name;
    }
    return answer;
}
