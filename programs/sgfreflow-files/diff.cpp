// SPDX-License-Identifier: MIT
// sgfreflow-files --diff: the unified diff (the format of diff -u, three
// lines of context) that turns a record into its tidy form. The lines that
// the two share are found by Myers' O(ND) algorithm in linear space,
// after the lines that only one side has are set aside (they can never be
// shared, and a reflow changes most lines, so little is left). Past a cost
// the search splits where it has got furthest, so that a pathological
// pair of records still takes bounded time: the diff is then correct but
// may be longer than the shortest.
#include "files.h"

#include <algorithm>
#include <string_view>
#include <unordered_map>

namespace {

constexpr std::size_t CONTEXT = 3;
constexpr long COST_MOST = 1024; // edits searched before a split is taken as it is

// The lines of text, each with its line feed (the last may have none).
std::vector<std::string_view> split_lines(const std::string& text)
{
    std::vector<std::string_view> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        end = end == std::string::npos ? text.size() : end + 1;
        lines.emplace_back(text.data() + start, end - start);
        start = end;
    }
    return lines;
}

// The search for the lines two sequences of line numbers share.
struct Search {
    const std::vector<int>* a;
    const std::vector<int>* b;
    std::vector<long> forward; // bisect's searches, kept for their memory
    std::vector<long> backward;
    std::vector<std::pair<std::size_t, std::size_t>>* shared; // pairs found, in order
};

// Appends the n pairs from (x, y) on.
void share(Search* search, long x, long y, long n)
{
    for (long i = 0; i < n; i++) {
        search->shared->emplace_back(static_cast<std::size_t>(x + i),
                                     static_cast<std::size_t>(y + i));
    }
}

// Finds a place on a shortest way through a[a0, a1) and b[b0, b1) (both
// non-empty, their first and last lines differing) by searching from both
// ends at once until the two searches meet: *x and *y, strictly inside.
// False when the two share no line.
bool bisect(Search* s, long a0, long a1, long b0, long b1, long* x_out, long* y_out)
{
    const std::vector<int>& a = *s->a;
    const std::vector<int>& b = *s->b;
    long n = a1 - a0;
    long m = b1 - b0;
    long most = std::min((n + m + 1) / 2, COST_MOST);
    long offset = most + 1;
    std::vector<long>& v1 = s->forward;  // furthest x on each diagonal, from the start
    std::vector<long>& v2 = s->backward; // the same from the end, counted from there
    v1.assign(static_cast<std::size_t>(2 * offset + 2), -1);
    v2.assign(static_cast<std::size_t>(2 * offset + 2), -1);
    auto at = [offset](long k) { return static_cast<std::size_t>(k + offset); };
    v1[at(1)] = 0;
    v2[at(1)] = 0;
    long delta = n - m;
    bool odd = (delta & 1) != 0; // the forward search meets the backward one
    // Diagonals left out at either end, once a search has left the grid.
    long k1_start = 0;
    long k1_end = 0;
    long k2_start = 0;
    long k2_end = 0;
    for (long d = 0; d < most; d++) {
        for (long k1 = -d + k1_start; k1 <= d - k1_end; k1 += 2) {
            long x1 = k1 == -d || (k1 != d && v1[at(k1 - 1)] < v1[at(k1 + 1)]) ? v1[at(k1 + 1)]
                                                                               : v1[at(k1 - 1)] + 1;
            long y1 = x1 - k1;
            while (x1 < n && y1 < m &&
                   a[static_cast<std::size_t>(a0 + x1)] == b[static_cast<std::size_t>(b0 + y1)]) {
                x1++;
                y1++;
            }
            v1[at(k1)] = x1;
            if (x1 > n) {
                k1_end += 2;
            } else if (y1 > m) {
                k1_start += 2;
            } else if (odd) {
                long k2 = delta - k1;
                if (k2 >= -offset && k2 <= offset && v2[at(k2)] != -1 && x1 >= n - v2[at(k2)]) {
                    *x_out = a0 + x1;
                    *y_out = b0 + y1;
                    return true;
                }
            }
        }
        for (long k2 = -d + k2_start; k2 <= d - k2_end; k2 += 2) {
            long x2 = k2 == -d || (k2 != d && v2[at(k2 - 1)] < v2[at(k2 + 1)]) ? v2[at(k2 + 1)]
                                                                               : v2[at(k2 - 1)] + 1;
            long y2 = x2 - k2;
            while (x2 < n && y2 < m &&
                   a[static_cast<std::size_t>(a1 - x2 - 1)] ==
                       b[static_cast<std::size_t>(b1 - y2 - 1)]) {
                x2++;
                y2++;
            }
            v2[at(k2)] = x2;
            if (x2 > n) {
                k2_end += 2;
            } else if (y2 > m) {
                k2_start += 2;
            } else if (!odd) {
                long k1 = delta - k2;
                if (k1 >= -offset && k1 <= offset && v1[at(k1)] != -1) {
                    long x1 = v1[at(k1)];
                    if (x1 >= n - x2) {
                        *x_out = a0 + x1;
                        *y_out = b0 + x1 - k1;
                        return true;
                    }
                }
            }
        }
    }
    // Past the cost: split where the search from the start got furthest,
    // which lies on some way through, if not a shortest one.
    long best = 0;
    for (long k1 = -most + 1 + k1_start; k1 <= most - 1 - k1_end; k1 += 2) {
        long x1 = v1[at(k1)];
        long y1 = x1 - k1;
        if (x1 >= 0 && x1 <= n && y1 >= 0 && y1 <= m && x1 + y1 > best && x1 + y1 < n + m) {
            best = x1 + y1;
            *x_out = a0 + x1;
            *y_out = b0 + y1;
        }
    }
    return best > 0;
}

// Finds the shared lines of a[a0, a1) and b[b0, b1), in order.
void compare(Search* s, long a0, long a1, long b0, long b1)
{
    const std::vector<int>& a = *s->a;
    const std::vector<int>& b = *s->b;
    long start = 0;
    while (a0 + start < a1 && b0 + start < b1 &&
           a[static_cast<std::size_t>(a0 + start)] == b[static_cast<std::size_t>(b0 + start)]) {
        start++;
    }
    share(s, a0, b0, start);
    a0 += start;
    b0 += start;
    long end = 0;
    while (a1 - end > a0 && b1 - end > b0 &&
           a[static_cast<std::size_t>(a1 - end - 1)] == b[static_cast<std::size_t>(b1 - end - 1)]) {
        end++;
    }
    long x = 0;
    long y = 0;
    if (a0 < a1 - end && b0 < b1 - end && bisect(s, a0, a1 - end, b0, b1 - end, &x, &y)) {
        compare(s, a0, x, b0, y);
        compare(s, x, a1 - end, y, b1 - end);
    }
    share(s, a1 - end, b1 - end, end);
}

// The pairs of lines (old, new) that the two texts share, in order.
std::vector<std::pair<std::size_t, std::size_t>>
shared_lines(const std::vector<std::string_view>& old_lines,
             const std::vector<std::string_view>& new_lines)
{
    // Each distinct line gets a number, and its counts on either side.
    std::unordered_map<std::string_view, int> numbers;
    std::vector<int> old_numbers;
    std::vector<int> new_numbers;
    std::vector<std::pair<int, int>> counts;
    for (int side = 0; side < 2; side++) {
        const std::vector<std::string_view>& lines = side == 0 ? old_lines : new_lines;
        std::vector<int>& out = side == 0 ? old_numbers : new_numbers;
        for (std::string_view line : lines) {
            auto found = numbers.emplace(line, static_cast<int>(counts.size()));
            if (found.second) {
                counts.emplace_back(0, 0);
            }
            int number = found.first->second;
            (side == 0 ? counts[static_cast<std::size_t>(number)].first
                       : counts[static_cast<std::size_t>(number)].second)++;
            out.push_back(number);
        }
    }
    // Only the lines that both sides have take part in the search.
    std::vector<int> a;
    std::vector<int> b;
    std::vector<std::size_t> a_at;
    std::vector<std::size_t> b_at;
    for (std::size_t i = 0; i < old_numbers.size(); i++) {
        if (counts[static_cast<std::size_t>(old_numbers[i])].second > 0) {
            a.push_back(old_numbers[i]);
            a_at.push_back(i);
        }
    }
    for (std::size_t j = 0; j < new_numbers.size(); j++) {
        if (counts[static_cast<std::size_t>(new_numbers[j])].first > 0) {
            b.push_back(new_numbers[j]);
            b_at.push_back(j);
        }
    }
    std::vector<std::pair<std::size_t, std::size_t>> found;
    Search search = {&a, &b, {}, {}, &found};
    compare(&search, 0, static_cast<long>(a.size()), 0, static_cast<long>(b.size()));
    for (auto& pair : found) {
        pair = {a_at[pair.first], b_at[pair.second]};
    }
    return found;
}

void put_line(std::string* out, char mark, std::string_view line)
{
    out->push_back(mark);
    out->append(line.data(), line.size());
    if (line.empty() || line.back() != '\n') {
        out->append("\n\\ No newline at end of file\n");
    }
}

// "-START,COUNT" as diff -u writes a range of count lines from start (a
// line number from 0): no count when it is 1, and the line before when
// there is none.
std::string range(std::size_t start, std::size_t count)
{
    if (count == 1) {
        return std::to_string(start + 1);
    }
    return std::to_string(count == 0 ? start : start + 1) + "," + std::to_string(count);
}

} // namespace

void files_unified_diff(const std::string& path, const std::string& old, const std::string& now,
                        std::string* out)
{
    std::vector<std::string_view> a = split_lines(old);
    std::vector<std::string_view> b = split_lines(now);
    std::vector<std::pair<std::size_t, std::size_t>> shared = shared_lines(a, b);
    shared.emplace_back(a.size(), b.size()); // an end that closes the last change

    // The changes: the lines between two shared ones, where there are any.
    struct Change {
        std::size_t a0, a1, b0, b1;
    };
    std::vector<Change> changes;
    std::size_t i = 0;
    std::size_t j = 0;
    for (const auto& pair : shared) {
        if (pair.first > i || pair.second > j) {
            changes.push_back(Change{i, pair.first, j, pair.second});
        }
        i = pair.first + 1;
        j = pair.second + 1;
    }
    if (changes.empty()) {
        return;
    }
    // With forward slashes on Windows too, as patch and git apply read them.
    std::string name = path;
    std::replace(name.begin(), name.end(), FS_SEPARATOR, '/');
    // A name with a space ends with a tab, as git writes it, so that patch
    // reads the whole name; one with a control byte, a double quote or a
    // backslash is quoted.
    const char* end = name.find(' ') != std::string::npos ? "\t\n" : "\n";
    out->append("--- " + files_quote_name("a/" + name) + end);
    out->append("+++ " + files_quote_name("b/" + name) + end);
    for (std::size_t first = 0; first < changes.size();) {
        // A hunk: the changes that fewer than two contexts' lines apart.
        std::size_t last = first;
        while (last + 1 < changes.size() &&
               changes[last + 1].a0 - changes[last].a1 <= 2 * CONTEXT) {
            last++;
        }
        std::size_t before = std::min(CONTEXT, changes[first].a0);
        std::size_t after = std::min(CONTEXT, a.size() - changes[last].a1);
        std::size_t a0 = changes[first].a0 - before;
        std::size_t b0 = changes[first].b0 - before;
        std::size_t a_count = changes[last].a1 + after - a0;
        std::size_t b_count = changes[last].b1 + after - b0;
        out->append("@@ -" + range(a0, a_count) + " +" + range(b0, b_count) + " @@\n");
        std::size_t at = a0;
        for (std::size_t c = first; c <= last; c++) {
            for (; at < changes[c].a0; at++) {
                put_line(out, ' ', a[at]);
            }
            for (std::size_t k = changes[c].a0; k < changes[c].a1; k++) {
                put_line(out, '-', a[k]);
            }
            for (std::size_t k = changes[c].b0; k < changes[c].b1; k++) {
                put_line(out, '+', b[k]);
            }
            at = changes[c].a1;
        }
        for (; at < changes[last].a1 + after; at++) {
            put_line(out, ' ', a[at]);
        }
        first = last + 1;
    }
}
