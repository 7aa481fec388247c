// SPDX-License-Identifier: MIT
// What the tests check the engine against, written apart from the engine: a
// plain model of the rules over an unlimited line, a value tracker that
// strips a record the way the engine must, and the bound on the bytes the
// engine may hold; and the outputs that collect or count what the engine
// writes, and the escaping that shows a difference in white space. Shared
// by the engine tests, the fuzz target, the corpus test and the engine
// benchmark.
#ifndef SGFREFLOW_TESTS_REFLOW_MODEL_H
#define SGFREFLOW_TESTS_REFLOW_MODEL_H

#include "reflow_internal.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>

// The largest number of bytes the engine may hold for a limit: the line up
// to the limit, the byte just taken and the bytes it looks back at.
inline std::int32_t held_bound(std::int16_t limit)
{
    return std::max<std::int32_t>(limit, 0) + 1 + static_cast<std::int32_t>(HELD_LOOK_BACK);
}

// The rules as stated, over an unlimited pending line held in a string:
// the engine must give exactly this output whatever it holds back.
inline std::string run_model(std::int16_t limit, const std::string& input)
{
    std::string out;
    std::string line;
    long break_at = -1;
    bool in_value = false;
    bool in_wrap = false;
    for (char ch : input) {
        auto c = static_cast<unsigned char>(ch);
        long n = static_cast<long>(line.size());
        auto back = [&](long k) { return static_cast<unsigned char>(line[n - k]); };
        // The byte at index k of the line is escaped when an odd number of
        // backslashes stands right before it on the line.
        auto escaped_at = [&](long k) {
            long from = k;
            while (from > 0 && line[static_cast<std::size_t>(from - 1)] == '\\') {
                from--;
            }
            return (k - from) % 2 == 1;
        };
        if (!in_value && (c == ' ' || c == '\n' || c == '\r')) {
            continue;
        }
        if (in_wrap && n > 0 && back(1) == ' ') {
            break_at = n;
        }
        if (!in_value && n >= static_cast<long>(HELD_LOOK_BACK) && back(1) >= 'A' &&
            back(1) <= 'Z' && back(2) == ']' && !escaped_at(n - 2)) {
            break_at = n - 1;
        }
        if (n > 0 && back(1) == 'C' && c == '[') {
            in_value = in_wrap = true;
        }
        if (c == '[' && !escaped_at(n)) {
            in_value = true;
        }
        if (in_value && c == ']' && !escaped_at(n)) {
            in_value = in_wrap = false;
        }
        if (!in_value && c == ';') {
            break_at = n;
        }
        if (c == '\n') {
            out += line + '\n';
            line.clear();
            break_at = -1;
        } else {
            line += static_cast<char>(c);
        }
        // A break position with nothing before it on the line is none.
        if (static_cast<long>(line.size()) >= limit && break_at > 0) {
            out += line.substr(0, static_cast<std::size_t>(break_at)) + '\n';
            line.erase(0, static_cast<std::size_t>(break_at));
            break_at = -1;
        }
    }
    return out + line;
}

// Removes every line feed, and the spaces and carriage returns outside
// values, tracking values independently of the engine.
inline std::string strip_like_reflow(const std::string& input)
{
    std::string out;
    bool in_value = false;
    unsigned char prev = 0;
    bool have_prev = false;
    bool odd_backslashes = false; // the kept bytes end in an odd run of "\\"
    for (char ch : input) {
        auto c = static_cast<unsigned char>(ch);
        if (c == '\n') {
            // Inside a value the line feed ends the line; nothing is left
            // to look back at, and no run of backslashes goes on.
            if (in_value) {
                have_prev = false;
                odd_backslashes = false;
            }
            continue;
        }
        if (!in_value && (c == ' ' || c == '\r')) {
            continue;
        }
        bool escaped_bracket = odd_backslashes;
        if (c == '[' && ((have_prev && prev == 'C') || !escaped_bracket)) {
            in_value = true;
        } else if (c == ']' && in_value && !escaped_bracket) {
            in_value = false;
        }
        out += static_cast<char>(c);
        prev = c;
        have_prev = true;
        odd_backslashes = c == '\\' && !odd_backslashes;
    }
    return out;
}

inline std::string without_line_feeds(std::string text)
{
    text.erase(std::remove(text.begin(), text.end(), '\n'), text.end());
    return text;
}

// An output for the engine that appends what it is given to the
// std::string in context.
inline void append_to_string(void* context, const unsigned char* data, std::size_t size)
{
    static_cast<std::string*>(context)->append(reinterpret_cast<const char*>(data), size);
}

// An output for the engine that only adds the number of bytes it is given
// to the std::uint64_t in context.
inline void count_output(void* context, const unsigned char* /*data*/, std::size_t size)
{
    *static_cast<std::uint64_t*>(context) += size;
}

// Shows control bytes, backslashes and bytes above 126 as escapes, so that
// a difference in white space can be seen; a line feed is shown as "\n"
// and ends the line.
inline std::string escaped(const std::string& text)
{
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (char ch : text) {
        auto c = static_cast<unsigned char>(ch);
        if (c == '\n') {
            out += "\\n\n";
        } else if (c == '\\') {
            out += "\\\\";
        } else if (c < 0x20 || c > 0x7e) {
            out += "\\x";
            out += digits[c >> 4];
            out += digits[c & 15];
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

// Every kernel the engine may have, best first. A build has some of them,
// and a processor runs some of those: reflow_use_kernel says which.
constexpr const char* KERNEL_NAMES[] = {"avx512_vbmi2", "avx2_bmi2", "avx2",         "ssse3",
                                        "sse2",         "neon",      "wasm_simd128", "portable"};

#endif
