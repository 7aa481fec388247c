// SPDX-License-Identifier: MIT
// The programs' messages on standard error, each written the same way: the
// message, the detail that follows it (a name, the system's reason), and
// the program's line end.
#ifndef SGFREFLOW_MESSAGES_H
#define SGFREFLOW_MESSAGES_H

// How one program's messages reach standard error: put writes text there,
// line_end ends every message (sgfreflow: two line feeds; sgfreflow-files:
// one).
struct MessageStyle {
    void (*put)(const char* text);
    const char* line_end;
};

// Writes text to standard error through the C library.
void message_put_stderr(const char* text);

// Writes message, then detail unless it is null, then the line end.
void program_message(const MessageStyle& style, const char* message, const char* detail);

// Writes the message as program_message does, then after unless it is null
// (a usage text), and ends the process with status.
[[noreturn]] void program_fail(const MessageStyle& style, int status, const char* message,
                               const char* detail, const char* after = nullptr);

#endif
