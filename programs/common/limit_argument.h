// SPDX-License-Identifier: MIT
// The line limit as the programs take it on their command lines.
#ifndef SGFREFLOW_LIMIT_ARGUMENT_H
#define SGFREFLOW_LIMIT_ARGUMENT_H

#include <cstdint>

// Converts a limit argument: leading white space, one optional sign, then
// decimal digits up to the first byte that is not one; the rest is ignored.
// Returns false when there are no digits or the value is not a line limit
// (0, or outside the range of a 16-bit signed number).
bool parse_limit(const char* text, std::int16_t* limit);

#endif
