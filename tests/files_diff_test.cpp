// SPDX-License-Identifier: MIT
// The unified diff of sgfreflow-files --diff: exact output for small cases
// (as diff -u writes them), and on many generated pairs of texts, small
// and large, with few and with many lines alike, that applying the diff
// to the old text gives the new one, every hunk's counts and context
// matching. The large pairs take the path past the search's cost.
#include "files.h"

#include <gtest/gtest.h>

#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace {

std::vector<std::string> lines_of(const std::string& text)
{
    std::vector<std::string> lines;
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t end = text.find('\n', at);
        end = end == std::string::npos ? text.size() : end + 1;
        lines.push_back(text.substr(at, end - at));
        at = end;
    }
    return lines;
}

// Applies a unified diff to old as patch does, checking every context and
// removed line and each hunk's counts. Sets *error on a mismatch.
std::string apply(const std::string& old, const std::string& diff, std::string* error)
{
    std::vector<std::string> from = lines_of(old);
    std::vector<std::string> lines = lines_of(diff);
    std::string out;
    std::size_t next = 0; // the next line of old to copy
    std::size_t i = 2;    // past the two file names
    while (i < lines.size()) {
        long a0 = 0;
        long an = 1;
        long b0 = 0;
        long bn = 1;
        const char* head = lines[i].c_str();
        if (std::sscanf(head, "@@ -%ld,%ld +%ld,%ld @@", &a0, &an, &b0, &bn) != 4 &&
            std::sscanf(head, "@@ -%ld +%ld,%ld @@", &a0, &b0, &bn) != 3 &&
            std::sscanf(head, "@@ -%ld,%ld +%ld @@", &a0, &an, &b0) != 3 &&
            std::sscanf(head, "@@ -%ld +%ld @@", &a0, &b0) != 2) {
            *error = "not a hunk header: " + lines[i];
            return out;
        }
        std::size_t start =
            an == 0 ? static_cast<std::size_t>(a0) : static_cast<std::size_t>(a0 - 1);
        for (; next < start; next++) {
            out += from[next];
        }
        i++;
        long seen_a = 0;
        long seen_b = 0;
        std::string* last = nullptr; // the line a "\ No newline" marker applies to
        for (; i < lines.size() && lines[i].compare(0, 2, "@@") != 0; i++) {
            const std::string& line = lines[i];
            if (line == "\\ No newline at end of file\n") {
                if (last != nullptr && !last->empty() && last->back() == '\n') {
                    last->pop_back();
                }
                continue;
            }
            std::string text = line.substr(1);
            if (line[0] == ' ' || line[0] == '-') {
                std::string want = next < from.size() ? from[next] : std::string();
                std::string got = text;
                if (i + 1 < lines.size() && lines[i + 1] == "\\ No newline at end of file\n") {
                    got.pop_back();
                }
                if (got != want) {
                    *error = "line " + std::to_string(next + 1) + " is not '" + got + "'";
                    return out;
                }
                next++;
                seen_a++;
            }
            if (line[0] == ' ' || line[0] == '+') {
                out += text;
                seen_b++;
                last = &out;
            } else {
                last = nullptr;
            }
            if (line[0] != ' ' && line[0] != '-' && line[0] != '+') {
                *error = "not a diff line: " + line;
                return out;
            }
        }
        if (seen_a != an || seen_b != bn) {
            *error = "a hunk's counts are wrong: " + std::string(head);
            return out;
        }
    }
    for (; next < from.size(); next++) {
        out += from[next];
    }
    return out;
}

std::string diff_of(const std::string& old, const std::string& now)
{
    std::string out;
    files_unified_diff("r.sgf", old, now, &out);
    return out;
}

// Checks that the diff of old and now turns old into now.
void expect_applies(const std::string& old, const std::string& now)
{
    std::string diff = diff_of(old, now);
    if (old == now) {
        EXPECT_EQ(diff, "");
        return;
    }
    std::string error;
    std::string got = apply(old, diff, &error);
    ASSERT_EQ(error, "") << diff;
    EXPECT_EQ(got, now) << diff;
}

TEST(FilesDiff, SmallCasesAsDiffWritesThem)
{
    struct Case {
        const char* name;
        const char* old;
        const char* now;
        const char* diff; // without the two file names
    };
    const Case cases[] = {
        {"one line changed", "a\nb\nc\n", "a\nB\nc\n", "@@ -1,3 +1,3 @@\n a\n-b\n+B\n c\n"},
        {"from nothing", "", "a\nb\n", "@@ -0,0 +1,2 @@\n+a\n+b\n"},
        {"to nothing", "a\n", "", "@@ -1 +0,0 @@\n-a\n"},
        {"the final line feed lost", "a\nb\n", "a\nb",
         "@@ -1,2 +1,2 @@\n a\n-b\n+b\n\\ No newline at end of file\n"},
        {"the final line feed gained", "(;B[aa])", "(;B[aa])\n",
         "@@ -1 +1 @@\n-(;B[aa])\n\\ No newline at end of file\n+(;B[aa])\n"},
        {"lines joined", "(;GM[1]\n ;B[aa])\n", "(;GM[1];B[aa])\n",
         "@@ -1,2 +1 @@\n-(;GM[1]\n- ;B[aa])\n+(;GM[1];B[aa])\n"},
        {"two hunks", "1\n2\n3\n4\n5\n6\n7\n8\n9\n10\n11\n12\n",
         "x\n2\n3\n4\n5\n6\n7\n8\n9\n10\n11\ny\n",
         "@@ -1,4 +1,4 @@\n-1\n+x\n 2\n 3\n 4\n@@ -9,4 +9,4 @@\n 9\n 10\n 11\n-12\n+y\n"},
        {"one hunk across six lines", "1\n2\n3\n4\n5\n6\n7\n8\n", "x\n2\n3\n4\n5\n6\n7\ny\n",
         "@@ -1,8 +1,8 @@\n-1\n+x\n 2\n 3\n 4\n 5\n 6\n 7\n-8\n+y\n"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(diff_of(c.old, c.now), std::string("--- a/r.sgf\n+++ b/r.sgf\n") + c.diff)
            << c.name;
        expect_applies(c.old, c.now);
    }
    EXPECT_EQ(diff_of("a\n", "a\n"), "");
}

TEST(FilesDiff, NamesWithControlBytesAreQuoted)
{
    std::string out;
    files_unified_diff("x\ty.sgf", "a\n", "b\n", &out);
    EXPECT_EQ(out.substr(0, out.find("@@")), "--- \"a/x\\ty.sgf\"\n+++ \"b/x\\ty.sgf\"\n");
}

TEST(FilesDiff, GeneratedPairsApply)
{
    std::mt19937 random(20261225);
    // Sizes up to twenty thousand lines, over alphabets of 2 to 1000
    // distinct lines: a small one makes the search long.
    for (int round = 0; round < 300; round++) {
        std::size_t size = round < 200 ? random() % 40 : round < 297 ? random() % 800 : 20000;
        unsigned alphabet = 2 + random() % (round % 3 == 0 ? 4 : 1000);
        std::string old;
        for (std::size_t i = 0; i < size; i++) {
            old += "line " + std::to_string(random() % alphabet) + "\n";
        }
        // The new text: old with lines changed, dropped and added here and
        // there, or a text of its own.
        std::string now;
        if (round % 5 == 4) {
            for (std::size_t i = 0; i < size; i++) {
                now += "line " + std::to_string(random() % alphabet) + "\n";
            }
        } else {
            for (const std::string& line : lines_of(old)) {
                unsigned what = random() % 20;
                if (what == 0) {
                    continue;
                }
                now += what == 1 ? "other " + std::to_string(random() % alphabet) + "\n" : line;
                if (what == 2) {
                    now += "added\n";
                }
            }
        }
        if (random() % 4 == 0 && !old.empty()) {
            old.pop_back();
        }
        if (random() % 4 == 0 && !now.empty()) {
            now.pop_back();
        }
        SCOPED_TRACE("round " + std::to_string(round));
        expect_applies(old, now);
        if (HasFatalFailure()) {
            return;
        }
    }
}

} // namespace
