// SPDX-License-Identifier: MIT
// What the tests check the engine against, written apart from the engine: a
// plain model of the rules over an unlimited line, a value tracker that
// strips a record the way the engine must, and the bound on the bytes the
// engine may hold. Shared by the engine tests, the fuzz target and the
// corpus test.
#ifndef SGFREFLOW_TESTS_REFLOW_MODEL_H
#define SGFREFLOW_TESTS_REFLOW_MODEL_H

#include <algorithm>
#include <cstdint>
#include <string>

// The largest number of bytes the engine may hold for a limit: the line up
// to the limit, the byte just taken and the bytes it looks back at.
inline std::int32_t held_bound(std::int16_t limit)
{
    return std::max<std::int32_t>(limit, 0) + 4;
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
        if (!in_value && (c == ' ' || c == '\n' || c == '\r')) {
            continue;
        }
        if (in_wrap && n > 0 && back(1) == ' ') {
            break_at = n;
        }
        if (!in_value && n >= 3 && back(1) >= 'A' && back(1) <= 'Z' && back(2) == ']' &&
            back(3) != '\\') {
            break_at = n - 1;
        }
        if (n > 0 && back(1) == 'C' && c == '[') {
            in_value = in_wrap = true;
        }
        if (c == '[' && (n == 0 || back(1) != '\\')) {
            in_value = true;
        }
        if (in_value && c == ']' && (n == 0 || back(1) != '\\')) {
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
    for (char ch : input) {
        auto c = static_cast<unsigned char>(ch);
        if (c == '\n') {
            // Inside a value the line feed ends the line; nothing is left
            // to look back at.
            if (in_value) {
                have_prev = false;
            }
            continue;
        }
        if (!in_value && (c == ' ' || c == '\r')) {
            continue;
        }
        bool escaped_bracket = have_prev && prev == '\\';
        if (c == '[' && ((have_prev && prev == 'C') || !escaped_bracket)) {
            in_value = true;
        } else if (c == ']' && in_value && !escaped_bracket) {
            in_value = false;
        }
        out += static_cast<char>(c);
        prev = c;
        have_prev = true;
    }
    return out;
}

inline std::string without_line_feeds(std::string text)
{
    text.erase(std::remove(text.begin(), text.end(), '\n'), text.end());
    return text;
}

// Every kernel the engine may have, best first. A build has some of them,
// and a processor runs some of those: reflow_use_kernel says which.
constexpr const char* KERNEL_NAMES[] = {"avx2_bmi2", "avx2",         "ssse3",   "sse2",
                                        "neon",      "wasm_simd128", "portable"};

#endif
