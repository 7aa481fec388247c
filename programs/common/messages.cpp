// SPDX-License-Identifier: MIT
#include "messages.h"

#include <cstdio>
#include <cstdlib>

void message_put_stderr(const char* text)
{
    std::fputs(text, stderr);
}

void program_message(const MessageStyle& style, const char* message, const char* detail)
{
    style.put(message);
    if (detail != nullptr) {
        // Nothing is put between the two, so message must end with its own separator.
        style.put(detail);
    }
    style.put(style.line_end);
}

void program_fail(const MessageStyle& style, int status, const char* message, const char* detail,
                  const char* after)
{
    program_message(style, message, detail);
    if (after != nullptr) {
        // This follows the line end and gets none of its own, so the text must bring it.
        style.put(after);
    }
    std::exit(status);
}
