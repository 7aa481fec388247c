// SPDX-License-Identifier: MIT
// The programs' conversion of a limit argument, for python -m sgfreflow,
// which takes its argument as the sgfreflow command does.
#include "limit_argument.h"

extern "C" bool sgfreflow_limit_argument(const char* text, std::int16_t* limit);

bool sgfreflow_limit_argument(const char* text, std::int16_t* limit)
{
    return parse_limit(text, limit);
}
