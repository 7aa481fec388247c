// SPDX-License-Identifier: MIT
// What every front end checks before it runs the engine: the line limit,
// and whether the record is in an encoding that reflowing would destroy.
// One implementation, so that the command line and the bindings refuse the
// same inputs.
#include <sgfreflow/reflow.h>

#include <cstring>

namespace {

// The byte-order marks of the encodings the engine refuses. A mark that
// begins another one comes after it.
struct Mark {
    unsigned char bytes[REFLOW_ENCODING_HEAD];
    std::size_t size;
    const char* name;
};
constexpr Mark MARKS[] = {
    {{0xFF, 0xFE, 0x00, 0x00}, 4, "UTF-32LE"},
    {{0x00, 0x00, 0xFE, 0xFF}, 4, "UTF-32BE"},
    {{0xFF, 0xFE, 0, 0}, 2, "UTF-16LE"},
    {{0xFE, 0xFF, 0, 0}, 2, "UTF-16BE"},
};

// Return whether c is white space that the engine drops outside values.
bool dropped_white(unsigned char c)
{
    return c == ' ' || c == '\n' || c == '\r';
}

} // namespace

bool reflow_valid_limit(long limit)
{
    return limit != 0 && limit >= -32768 && limit <= 32767;
}

// The output begins with the first bytes of the input that are not white
// space: before them the engine is outside any value, and no byte of a mark
// opens one. So those bytes, at most REFLOW_ENCODING_HEAD of them, decide.
int reflow_check_encoding(const unsigned char* head, std::size_t size, bool at_end,
                          const char** name)
{
    unsigned char first[REFLOW_ENCODING_HEAD];
    std::size_t got = 0;
    for (std::size_t i = 0; i < size && got < REFLOW_ENCODING_HEAD; i++) {
        if (!dropped_white(head[i])) {
            first[got++] = head[i];
        }
    }
    if (!at_end && got < REFLOW_ENCODING_HEAD) {
        for (const Mark& mark : MARKS) {
            if (mark.size > got && std::memcmp(mark.bytes, first, got) == 0) {
                return REFLOW_ENCODING_UNDECIDED;
            }
        }
    }
    for (const Mark& mark : MARKS) {
        if (mark.size <= got && std::memcmp(mark.bytes, first, mark.size) == 0) {
            if (name != nullptr) {
                *name = mark.name;
            }
            return REFLOW_ENCODING_REFUSED;
        }
    }
    return REFLOW_ENCODING_BYTES;
}

int reflow_take_head(ReflowHead* head, const unsigned char* data, std::size_t size, bool at_end,
                     std::size_t* used, const char** name)
{
    int answer = REFLOW_ENCODING_UNDECIDED;
    std::size_t at = 0;
    while (answer == REFLOW_ENCODING_UNDECIDED && at < size) {
        unsigned char c = data[at++];
        if (!dropped_white(c)) {
            head->bytes[head->size++] = c;
            answer = reflow_check_encoding(head->bytes, head->size, false, name);
        }
    }
    if (answer == REFLOW_ENCODING_UNDECIDED && at_end) {
        answer = reflow_check_encoding(head->bytes, head->size, true, name);
    }
    *used = at;
    return answer;
}

const char* reflow_refused_encoding(const unsigned char* head, std::size_t size, bool at_end)
{
    const char* name = nullptr;
    if (reflow_check_encoding(head, size, at_end, &name) != REFLOW_ENCODING_REFUSED) {
        return nullptr;
    }
    return name;
}
