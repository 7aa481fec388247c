// SPDX-License-Identifier: MIT
#include "limit_argument.h"

#include <sgfreflow/reflow.h>

bool parse_limit(const char* text, std::int16_t* limit)
{
    const char* p = text;
    while (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\v' || *p == '\f' || *p == '\r') {
        p++;
    }
    bool negative = false;
    if (*p == '+' || *p == '-') {
        negative = *p == '-';
        p++;
    }
    // Stop growing past the largest magnitude in range, so that a digit
    // string of any length cannot overflow.
    long value = 0;
    for (; *p >= '0' && *p <= '9'; p++) {
        if (value <= 32768) {
            value = value * 10 + (*p - '0');
        }
    }
    if (negative) {
        value = -value;
    }
    if (!reflow_valid_limit(value)) {
        return false;
    }
    *limit = static_cast<std::int16_t>(value);
    return true;
}
