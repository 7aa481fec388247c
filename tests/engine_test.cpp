// SPDX-License-Identifier: MIT
// The engine's rules as a table of cases, each fed whole, one byte at a time
// and split at every offset, and checked against a plain model of the rules
// on generated input; every case and property on each kernel of the
// engine's list that this build has and this processor runs.
#include "reflow_model.h"
#include <sgfreflow/reflow.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

// A test run on the kernel its parameter names; those this build lacks or
// this processor cannot run are skipped, by name.
class OnEachKernel : public ::testing::TestWithParam<const char*> {
  protected:
    void SetUp() override
    {
        if (!reflow_use_kernel(GetParam())) {
            GTEST_SKIP() << "kernel " << GetParam()
                         << " is not in this build or does not run on this processor";
        }
    }
};

std::string kernel_test_name(const ::testing::TestParamInfo<const char*>& info)
{
    return info.param;
}

class ReflowCases : public OnEachKernel {};
class ReflowProperties : public OnEachKernel {};
INSTANTIATE_TEST_SUITE_P(Kernel, ReflowCases, ::testing::ValuesIn(KERNEL_NAMES), kernel_test_name);
INSTANTIATE_TEST_SUITE_P(Kernel, ReflowProperties, ::testing::ValuesIn(KERNEL_NAMES),
                         kernel_test_name);

// Runs the engine over input, handed over in pieces of the given sizes
// (cycled; an empty list feeds one byte at a time through reflow_char), and
// returns the output. Fails the test if the engine ever holds more bytes
// than held_bound allows.
std::string run_engine(std::int16_t limit, const std::string& input,
                       const std::vector<std::size_t>& pieces)
{
    std::string out;
    auto state = std::make_unique<ReflowState>();
    reflow_start(state.get(), limit, ReflowOutput{append_to_string, &out});
    const auto* data = reinterpret_cast<const unsigned char*>(input.data());
    std::size_t at = 0;
    std::size_t piece = 0;
    std::int32_t most_held = 0;
    while (at < input.size()) {
        if (pieces.empty()) {
            reflow_char(state.get(), data[at++]);
        } else {
            std::size_t size = std::min(pieces[piece++ % pieces.size()], input.size() - at);
            reflow_chars(state.get(), data + at, size);
            at += size;
        }
        most_held = std::max(most_held, reflow_run(state.get())->held_len);
    }
    reflow_finish(state.get());
    EXPECT_LE(most_held, held_bound(limit)) << "limit " << limit;
    return out;
}

// Checks that every way of feeding input gives expected.
void expect_reflow(std::int16_t limit, const std::string& input, const std::string& expected)
{
    SCOPED_TRACE("limit " + std::to_string(limit) + ", input:\n" + escaped(input));
    auto check = [&](const std::string& how, const std::string& actual) {
        EXPECT_EQ(actual, expected) << how << "\nexpected:\n"
                                    << escaped(expected) << "\nactual:\n"
                                    << escaped(actual);
        return actual == expected;
    };
    if (!check("fed whole", run_engine(limit, input, {input.size() + 1})) ||
        !check("fed byte by byte", run_engine(limit, input, {})) ||
        !check("fed in blocks of 1", run_engine(limit, input, {1})) ||
        !check("fed in blocks of 3, 7 and 64", run_engine(limit, input, {3, 7, 64}))) {
        return;
    }
    for (std::size_t cut = 1; cut < input.size() && input.size() < 4096; cut++) {
        if (!check("split at " + std::to_string(cut),
                   run_engine(limit, input, {cut, input.size()}))) {
            return;
        }
    }
}

struct Case {
    const char* name;
    std::int16_t limit;
    std::string input;
    std::string expected;
};

std::string repeat(const std::string& text, int count)
{
    std::string out;
    for (int i = 0; i < count; i++) {
        out += text;
    }
    return out;
}

const std::vector<Case>& cases()
{
    using namespace std::string_literals;
    static const std::vector<Case> table = {
        // Break positions: before a node, before an identifier after a value,
        // between the words of a comment; always the latest one.
        {"game", 20, "(;GM[1]FF[4]SZ[19];B[pd];W[dp]C[Nice move here and there])\n",
         "(;GM[1]FF[4]SZ[19]\n;B[pd];W[dp]C[Nice \nmove here and \nthere])"},
        {"no break position in a run of values", 10, "(;AB[aa][bb][cc]AW[dd][ee])",
         "(\n;AB[aa][bb][cc]\nAW[dd][ee])"},
        {"GC[ is a comment value, a space in PB[ is no break", 25,
         "(;GC[good game] PB[Black Player]PW[White]RE[B+3.5])",
         "(;GC[good game]\nPB[Black Player]\nPW[White]RE[B+3.5])"},
        {"two spaces stay at the end of a line", 12, "(;C[word1 word2  word3])",
         "(;C[word1 \nword2  \nword3])"},
        {"a line may begin with a space", 8, "(;C[aaa  bbb  ccc  ddd])",
         "(\n;C[aaa \n bbb  \nccc  \nddd])"},
        {"an escaped bracket does not close", 6, "(;C[a\\]b c]X[y])", "(\n;C[a\\]b \nc]\nX[y])"},
        {"C[ inside a value wraps the rest of it", 4, "(;GN[xC[a b c]X[y])",
         "(\n;GN[xC[a \nb \nc]\nX[y])"},
        {"a tab is kept and hides the ]", 8, "(;B[aa]\tW[bb])", "(\n;B[aa]\tW[bb])"},
        {"without the tab", 8, "(;B[aa]W[bb])", "(\n;B[aa]\nW[bb])"},
        {"limit 1: no break before the first node, nothing stands before it", 1, ";B[a]", ";B[a]"},
        {"only the first letter after ] counts", 3, "(;B[a]XYZ[b])", "(\n;B[a]\nXYZ[b])"},
        {"nothing after the letter: no break", 1, "[a]X", "[a]X"},

        // A backslash escapes the byte after it, a backslash too: a bracket
        // is escaped behind an odd run of kept backslashes only.
        {"an escaped backslash, then a close", 3, "(;C[a\\\\]X[b])", "(\n;C[a\\\\]\nX[b])"},
        {"an escaped backslash ends a comment", 6, "(;C[a\\\\]X[y b])", "(\n;C[a\\\\]\nX[y b])"},
        {"an identifier after an escaped backslash", 8, "(;C[x\\\\]PB[a b c])",
         "(\n;C[x\\\\]\nPB[a b c])"},
        {"three backslashes escape the bracket", 6, "(;C[a\\\\\\]b c]X[y])",
         "(\n;C[a\\\\\\]b \nc]\nX[y])"},
        {"a path at the end of a comment", 30,
         "(;C[saved from C:\\\\games\\\\]PB[Lee Sedol Junior])",
         "(;C[saved from C:\\\\games\\\\]\nPB[Lee Sedol Junior])"},
        {"a run of backslashes through dropped white space, even", 79, "(;B[a]\\ \\\n[x y])",
         "(;B[a]\\\\[x y])"},
        {"a run of backslashes through dropped white space, odd", 79, "(;B[a]\\ \\ \\[x y])",
         "(;B[a]\\\\\\[xy])"},
        {"white space inside a value ends a run", 79, "(;C[a\\ ]X[b])", "(;C[a\\ ]X[b])"},

        // Line ends inside values end the line, and no break position is known
        // after one: a break never writes an empty line.
        {"line end in a comment", 10, "(;FF[4]C[line one\nline two]\n;B[aa])\n",
         "(;FF[4]\nC[line \none\nline two]\n;B[aa])"},
        {"no empty line after a line end in a comment", 5, "(;C[ab\ncdefgh])",
         "(\n;C[ab\ncdefgh])"},
        {"no empty line after a line end in a plain value", 5, "(;GN[ab\ncdefghijkl]PB[x];B[aa])",
         "(\n;GN[ab\ncdefghijkl]\nPB[x]\n;B[aa])"},
        {"a break one byte after a line end", 2, "(;GN[a\n];B[b])", "(\n;GN[a\n]\n;B[b])"},
        {"a long line after a line end breaks at a newer position", 6, "(;C[ab\ncdefgh ij])",
         "(\n;C[ab\ncdefgh \nij])"},
        {"a value reaching the limit right before a line end in it", 12, "(;B[x]GN[abc\ndef])",
         "(;B[x]\nGN[abc\ndef])"},
        {"a bracket after a line end is unescaped", -1, "(;C[a\\\n]X[b c])", "(\n;C[a\\\n]X[b c])"},

        // A negative limit breaks at every break position at once.
        {"negative limit, nodes", -1, "(;B[aa];W[bb])", "(\n;B[aa]\n;W[bb])"},
        {"negative limit, words and line ends", -1, "(;GM[1]C[a b\nc]PB[x])",
         "(\n;GM[1]\nC[a \nb\nc]\nPB[x])"},
        {"negative limit, a line of one space", -1, "(;C[aaa  bbb]X[y])",
         "(\n;C[aaa \n \nbbb]\nX[y])"},
        {"most negative limit", -32768, ";A[b]", ";A[b]"},
        {"negative limit, line ends in a row", -1, "(;C[a\n\n\nb])", "(\n;C[a\n\n\nb])"},

        // White space outside values goes; every other byte stays.
        {"white space outside values", 79, "(; B [aa] \n ;W [bb]\n)", "(;B[aa];W[bb])"},
        {"carriage returns outside and inside values", 79, "(;C[a\r\nb]\r\n;B[aa])\r\n",
         "(;C[a\r\nb];B[aa])"},
        {"bytes 128 to 255 are ordinary", 79, "(;C[\xe4\xbd\xa0\xff\x80]PB[\xc3\xa9])",
         "(;C[\xe4\xbd\xa0\xff\x80]PB[\xc3\xa9])"},
        {"zero bytes are kept", 4, "(;C[\0 x\n\0])"s, "(\n;C[\0 \nx\n\0])"s},
        {"zero bytes outside values", 79, "\0(;B[\0]\0)\0"s, "\0(;B[\0]\0)\0"s},
        {"empty input", 79, "", ""},
        {"only white space", 79, " \r\n \n", ""},
        {"a value never closed", 10, "(;C[open and never clos", "(;C[open \nand \nnever \nclos"},

        // Lines exactly at and one past the limit.
        {"a line of limit - 1 bytes", 8, "(;B[aa];W[bb])", "(;B[aa]\n;W[bb])"},
        {"one byte short of room: the older break", 7, "(;B[aa];W[bb])", "(\n;B[aa]\n;W[bb])"},

        // The pending line is not limited in size, and memory stays flat.
        {"thousands of bytes with no break position", 20, "(;AB" + repeat("[aa]", 3000) + "AW[bb])",
         "(\n;AB" + repeat("[aa]", 3000) + "\nAW[bb])"},
        {"an endless word in a comment", 30, "(;C[a " + repeat("x", 10000) + " b])",
         "(;C[a \n" + repeat("x", 10000) + " \nb])"},
        {"a long line, then a break before a letter", -5, "(;AB" + repeat("[aa]", 500) + "W[b])",
         "(\n;AB" + repeat("[aa]", 500) + "\nW[b])"},
        {"a long run of letters outside values", 10, "(;" + repeat("A", 200) + "[b];C[x]",
         "(\n;" + repeat("A", 200) + "[b]\n;C[x]"},
        {"a long run of letters after a value", 10, "(;B[a]" + repeat("XY", 100) + "[b])",
         "(;B[a]\n" + repeat("XY", 100) + "[b])"},
        {"the largest limit", 32767, repeat(";B[aa]", 6000),
         repeat(";B[aa]", 5461) + "\n" + repeat(";B[aa]", 539)},
    };
    return table;
}

TEST_P(ReflowCases, EveryWayOfFeedingGivesTheExpectedOutput)
{
    for (const Case& c : cases()) {
        SCOPED_TRACE(c.name);
        expect_reflow(c.limit, c.input, c.expected);
    }
}

TEST(ReflowModel, AgreesWithTheTable)
{
    for (const Case& c : cases()) {
        EXPECT_EQ(run_model(c.limit, c.input), c.expected) << c.name;
    }
}

// Joins pieces picked at random until the text holds at least size bytes.
std::string join_pieces(std::mt19937& random, const std::vector<std::string>& pieces,
                        std::size_t size)
{
    std::string out;
    while (out.size() < size) {
        out += pieces[random() % pieces.size()];
    }
    return out;
}

// Makes a record-like input that mixes every byte class the rules know.
std::string generated_input(std::mt19937& random, std::size_t size)
{
    using namespace std::string_literals;
    using namespace std::string_literals;
    static const std::vector<std::string> pieces = {
        "(",
        ")",
        ";",
        "B",
        "W",
        "C",
        "AB",
        "[",
        "]",
        "[aa]",
        "C[",
        "\\",
        "\\]",
        "\\\\",
        " ",
        "  ",
        "\n",
        "\r\n",
        "\r",
        "\t",
        "x",
        "word ",
        "GM[1]",
        "]X",
        "\0"s,
        "\xe4\xbd\xa0",
        "PB[Black Player]",
    };
    return join_pieces(random, pieces, size);
}

TEST_P(ReflowProperties, GeneratedInputsMatchTheModelAndKeepEveryByte)
{
    using namespace std::string_literals;
    std::mt19937 random(20261222);
    const std::vector<std::int16_t> limits = {-32768, -1, 1, 2, 3, 5, 8, 13, 40, 79, 300};
    for (int round = 0; round < 400; round++) {
        std::string input = generated_input(random, 1 + random() % 600);
        std::int16_t limit = limits[random() % limits.size()];
        std::string expected = run_model(limit, input);
        SCOPED_TRACE("limit " + std::to_string(limit) + ", input:\n" + escaped(input));
        EXPECT_EQ(without_line_feeds(expected), strip_like_reflow(input));
        std::vector<std::size_t> pieces = {1 + random() % 5, 1 + random() % 40, 1 + random() % 200};
        std::string whole = run_engine(limit, input, {input.size()});
        ASSERT_EQ(whole, expected) << "expected:\n"
                                   << escaped(expected) << "\nactual:\n"
                                   << escaped(whole);
        ASSERT_EQ(run_engine(limit, input, {}), expected);
        ASSERT_EQ(run_engine(limit, input, pieces), expected);
    }
}

// Makes a long record in the shapes real files have: runs of moves with and
// without line ends, property lists, comments of words, of one long word
// and of UTF-8 text, variations, and now and then an escape, a line end
// inside a value or a stray bracket, so that runs of every kind cross the
// limit and the ends of the blocks.
std::string generated_record(std::mt19937& random, std::size_t size)
{
    static const std::vector<std::string> pieces = {
        ";B[pd]",
        ";W[dp]",
        ";B[qq];W[dd]",
        "\n;B[pd]",
        ";W[pp]\n",
        "(;B[aa]",
        ")",
        ")\n(",
        "GM[1]FF[4]SZ[19]",
        "\n  PB[Black Player] PW[White]\r\n",
        "AB[aa][bb][cc][dd]",
        "C[a comment of a few words]",
        "C[one line\nand another]",
        "GC[good game]",
        "C[" + std::string(90, 'x') + "]",
        "C[\xe4\xbd\xa0\xe5\xa5\xbd\xe4\xbd\xa0\xe5\xa5\xbd]",
        "C[see \\] here]",
        "C[C:\\\\games\\\\]",
        "C[word  word   ]",
        "]",
        "[",
        "\\",
        "C [x y]",
        "] X[1]",
        "C\n[a b]",
        "TE[1]TM[60]",
        ";B[pd]C[x y z]",
        "  ",
        "\t",
    };
    return join_pieces(random, pieces, size);
}

TEST_P(ReflowProperties, LongRecordsInBlocksMatchTheModel)
{
    std::mt19937 random(79);
    const std::vector<std::int16_t> limits = {-1, 1,  2,  3,  4,  5,  10,  20,
                                              40, 63, 64, 65, 79, 80, 200, 1000};
    const std::vector<std::size_t> block_sizes = {1,  2,  15, 16, 17,  63, 64,
                                                  65, 79, 80, 81, 127, 500};
    for (int round = 0; round < 300; round++) {
        std::string input = generated_record(random, 500 + random() % 6000);
        std::int16_t limit = limits[random() % limits.size()];
        std::string expected = run_model(limit, input);
        SCOPED_TRACE("limit " + std::to_string(limit) + ", input:\n" + escaped(input));
        std::vector<std::size_t> pieces = {block_sizes[random() % block_sizes.size()],
                                           block_sizes[random() % block_sizes.size()],
                                           1 + random() % 3000};
        std::string whole = run_engine(limit, input, {input.size()});
        ASSERT_EQ(whole, expected) << "expected:\n"
                                   << escaped(expected) << "\nactual:\n"
                                   << escaped(whole);
        std::string split = run_engine(limit, input, pieces);
        ASSERT_EQ(split, expected) << "in blocks of " << pieces[0] << ", " << pieces[1] << " and "
                                   << pieces[2] << "\nexpected:\n"
                                   << escaped(expected) << "\nactual:\n"
                                   << escaped(split);
    }
}

// Return the encoding that the whole of text is refused in, or null.
const char* refused(const std::string& text)
{
    return reflow_refused_encoding(reinterpret_cast<const unsigned char*>(text.data()), text.size(),
                                   true);
}

// The output is stable: an input that is not refused gives an output that
// is not refused either and that reflows again, at the same limit, to the
// same bytes; for the table, for generated inputs of every byte class, for
// inputs that begin with white space and the bytes of byte-order marks, and
// for long record-shaped inputs.
TEST_P(ReflowProperties, ReflowingTheOutputAgainChangesNothing)
{
    auto expect_stable = [](std::int16_t limit, const std::string& input) {
        if (refused(input) != nullptr) {
            return true;
        }
        std::string once = run_engine(limit, input, {input.size() + 1});
        EXPECT_EQ(refused(once), nullptr) << "the output is refused, input:\n" << escaped(input);
        std::string twice = run_engine(limit, once, {once.size() + 1});
        EXPECT_EQ(twice, once) << "limit " << limit << ", input:\n"
                               << escaped(input) << "\nonce:\n"
                               << escaped(once) << "\ntwice:\n"
                               << escaped(twice);
        EXPECT_EQ(run_model(limit, once), once) << "the model, limit " << limit;
        return twice == once;
    };
    for (const Case& c : cases()) {
        SCOPED_TRACE(c.name);
        expect_stable(c.limit, c.input);
    }
    std::mt19937 random(8);
    const std::vector<std::int16_t> limits = {-32768, -3, -1, 1,  2,  3,  4,
                                              5,      7,  12, 20, 40, 79, 300};
    for (int round = 0; round < 3000; round++) {
        std::int16_t limit = limits[random() % limits.size()];
        std::string input = round % 3 == 0 ? generated_record(random, 200 + random() % 3000)
                                           : generated_input(random, 1 + random() % 250);
        if (round % 5 == 0) {
            const char head_bytes[] = {' ', '\n', '\r', '\xFF', '\xFE', '\0', '[', ';'};
            std::string head;
            for (std::size_t n = 1 + random() % 6; n > 0; n--) {
                head += head_bytes[random() % sizeof head_bytes];
            }
            input.insert(0, head);
        }
        ASSERT_TRUE(expect_stable(limit, input));
    }
}

// The block path decides 64-byte windows at once and hands a window with a
// pattern its masks do not express to the per-byte rules. Each pattern is
// put at every place around the edges of the first two windows, in a
// record that reaches the limit there, and fed whole and in blocks that end
// inside the pattern.
TEST_P(ReflowProperties, PatternsAtWindowAndBlockEdgesMatchTheModel)
{
    const std::vector<std::string> patterns = {
        "\\]",     // an escaped close inside a value
        "]X[",     // a letter after a value: a break before it
        "] \n X[", // the same across dropped white space
        "C[a b]",  // a comment value opened
        "C [a b]", // across dropped white space
        "\\ [",    // a backslash outside a value escapes the "["
        "[a\nb]",  // a line end inside a value
        "[a\n]X[", // a letter right after the line's start: no break
        ";",       // a node
        "]\t;X[",  // a tab hides the ]
        "C[x\\",   // a backslash at the end of a comment word
        "\\\\]X[", // an escaped backslash, then a close and a letter
        "\\\\\\]", // three backslashes: the close is escaped
        "\\ \\ [", // a run of backslashes through dropped white space

        // The previous kept byte across several dropped bytes, and across
        // more than a window of them.
        "\\ \n [",      // the "[" stays escaped
        "\\ ]X[",       // the "]" is escaped too: no break before the X
        "C \r\n [a b]", // a comment value
        "\\" + std::string(70, ' ') + "[",
        "C" + std::string(70, '\n') + "[a b]",
        "]" + std::string(70, ' ') + "X[",
        // A line end, then a line that reaches the limit in the same
        // window where the line end is the window's first kept byte.
        "\n" + std::string(30, 'x') + " " + std::string(40, 'y'),
        // Runs of backslashes across a window, even and odd.
        std::string(70, '\\') + "]X[",
        std::string(71, '\\') + "]X[",
        std::string(69, '\\') + " \\]X[",
    };
    const std::vector<std::int16_t> limits = {-1, 1, 7, 30, 60, 63, 64, 65, 79, 126, 130};
    for (const std::string& pattern : patterns) {
        for (std::size_t at = 52; at < 80; at++) {
            for (std::int16_t limit : limits) {
                std::string input = "(;GM[1]C[" + std::string(at > 12 ? at - 12 : 0, 'w') + " ]" +
                                    pattern + "PB[x y];W[dp]C[more words here]\n;B[aa]" +
                                    std::string(60, 'z') + ")";
                input.insert(64 + (at % 5), pattern);
                std::string expected = run_model(limit, input);
                SCOPED_TRACE("limit " + std::to_string(limit) + ", input:\n" + escaped(input));
                ASSERT_EQ(run_engine(limit, input, {input.size()}), expected);
                for (std::size_t cut : {at, at + 1, at + 2, std::size_t{64}, std::size_t{65}}) {
                    ASSERT_EQ(run_engine(limit, input, {cut, input.size()}), expected)
                        << "split at " << cut;
                }
            }
        }
    }
}

TEST_P(ReflowProperties, BlocksLargerThanPendingMatchTheModel)
{
    // Each input is larger than what the engine gathers before it writes,
    // and is fed whole and in large blocks.
    struct Large {
        const char* name;
        std::int16_t limit;
        std::string input;
    };
    const std::vector<Large> inputs = {
        {"moves and comments", 79, repeat("(;B[pd]C[a few words here]\n;W[dp]TE[1])\n", 8000)},
        {"one long line with no break position", 20, "(;AB" + repeat("[aa]", 60000) + "AW[bb])"},
        {"long runs of white space, every position a break", -1,
         repeat(";B[aa]" + std::string(150, ' ') + "\n", 2000)},
        {"an endless comment word", 40, "(;C[a " + std::string(300000, 'x') + " b])"},
    };
    for (const Large& large : inputs) {
        SCOPED_TRACE(large.name);
        std::string expected = run_model(large.limit, large.input);
        EXPECT_EQ(run_engine(large.limit, large.input, {large.input.size()}), expected);
        EXPECT_EQ(run_engine(large.limit, large.input, {65536, 100000}), expected);
    }
}

// Return whether this build has the kernel and this processor runs it, as
// the processor itself says; null when the test cannot tell.
const bool* expected_to_run(const std::string& name)
{
    static bool yes = true;
    static bool no = false;
    if (name == "portable") {
        return &yes;
    }
#if defined(SGFREFLOW_TEST_X86_64) && (defined(__GNUC__) || defined(__clang__))
    __builtin_cpu_init();
    bool simd = std::string(SGFREFLOW_TEST_SIMD) != "OFF";
    bool avx2 = simd && std::string(SGFREFLOW_TEST_SIMD) != "SSE2";
    bool popcnt = __builtin_cpu_supports("popcnt");
    bool has_avx2 =
        avx2 && __builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi") && popcnt;
    bool has_bmi2 = has_avx2 && __builtin_cpu_supports("bmi2");
    if (name == "avx512_vbmi2") {
        return has_bmi2 && __builtin_cpu_supports("avx512f") &&
                       __builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("avx512vl") &&
                       __builtin_cpu_supports("avx512vbmi2")
                   ? &yes
                   : &no;
    }
    if (name == "avx2_bmi2") {
        return has_bmi2 ? &yes : &no;
    }
    if (name == "avx2") {
        return has_avx2 ? &yes : &no;
    }
    if (name == "ssse3") {
        return simd && __builtin_cpu_supports("ssse3") && popcnt ? &yes : &no;
    }
    if (name == "sse2") {
        return simd ? &yes : &no;
    }
    return &no;
#elif defined(__aarch64__) && !defined(__AARCH64EB__)
    // Every AArch64 processor has NEON.
    return name == "neon" && std::string(SGFREFLOW_TEST_SIMD) != "OFF" ? &yes : &no;
#elif defined(__s390x__) || defined(__powerpc64__) || defined(__riscv)
    // No kernel but the portable one is built for these processors.
    return &no;
#else
    (void)no;
    return nullptr;
#endif
}

// reflow_use_kernel changes to a kernel only where this build has it and
// this processor runs it, and to no other name; reflow_kernel_name then
// names the kernel in use.
TEST(ReflowKernels, UseKernelTakesOnlyAKernelThatRunsHere)
{
    ASSERT_TRUE(reflow_use_kernel("portable"));
    EXPECT_STREQ(reflow_kernel_name(), "portable");
    for (const char* name : KERNEL_NAMES) {
        SCOPED_TRACE(name);
        const char* before = reflow_kernel_name();
        bool taken = reflow_use_kernel(name);
        EXPECT_STREQ(reflow_kernel_name(), taken ? name : before);
        if (const bool* expected = expected_to_run(name)) {
            EXPECT_EQ(taken, *expected);
        }
    }
    for (const char* name : {"", "AVX2", "avx", "portable ", "unknown"}) {
        SCOPED_TRACE(name);
        const char* before = reflow_kernel_name();
        EXPECT_FALSE(reflow_use_kernel(name));
        EXPECT_STREQ(reflow_kernel_name(), before);
    }
    EXPECT_FALSE(reflow_use_kernel(nullptr));
}

// What a run gave for its input: the output, and the status of its last
// call.
struct RunResult {
    std::string out;
    ReflowStatus status;
    const char* name;
    const char* message;
};

// Runs input through a fresh run in pieces of piece bytes (0: one byte at
// a time through reflow_char), finished when at_end; checks that once a
// call refuses, every later one does.
RunResult run_to(const std::string& input, std::size_t piece, bool at_end)
{
    RunResult r{std::string(), REFLOW_OK, nullptr, nullptr};
    auto state = std::make_unique<ReflowState>();
    reflow_start(state.get(), 79, ReflowOutput{append_to_string, &r.out});
    const auto* data = reinterpret_cast<const unsigned char*>(input.data());
    for (std::size_t at = 0; at < input.size();) {
        std::size_t size = piece == 0 ? 1 : std::min(piece, input.size() - at);
        ReflowStatus status = piece == 0 ? reflow_char(state.get(), data[at])
                                         : reflow_chars(state.get(), data + at, size);
        EXPECT_FALSE(r.status == REFLOW_REFUSED && status != REFLOW_REFUSED) << "at " << at;
        r.status = status;
        at += size;
    }
    if (at_end) {
        ReflowStatus status = reflow_finish(state.get());
        EXPECT_FALSE(r.status == REFLOW_REFUSED && status != REFLOW_REFUSED);
        r.status = status;
    }
    r.name = reflow_refused_name(state.get());
    r.message = reflow_refused_message(state.get());
    return r;
}

// Every byte-order mark of a refused encoding, also behind white space that
// the engine drops, and the inputs that only look like one: the check of a
// buffer, and a run that refuses, writes nothing and names the encoding,
// fed whole, in pieces of every size and byte by byte.
TEST(ReflowChecks, RefusedEncodingsAndTheirLookalikes)
{
    struct Row {
        std::string head;
        bool at_end;
        int decision;
        const char* name;
    };
    const int UNDECIDED = REFLOW_ENCODING_UNDECIDED;
    const int BYTES = REFLOW_ENCODING_BYTES;
    const int REFUSED = REFLOW_ENCODING_REFUSED;
    const std::string z(1, '\0');
    const std::vector<Row> rows = {
        // The four marks, and a longer mark that a shorter one begins.
        {"\xFF\xFE(;", false, REFUSED, "UTF-16LE"},
        {"\xFE\xFF", true, REFUSED, "UTF-16BE"},
        {"\xFF\xFE" + z + z, false, REFUSED, "UTF-32LE"},
        {z + z + "\xFE\xFF", false, REFUSED, "UTF-32BE"},
        {"\xFF\xFE" + z + "(", false, REFUSED, "UTF-16LE"},
        {"\xFF\xFE" + z, false, UNDECIDED, nullptr},
        {"\xFF\xFE" + z, true, REFUSED, "UTF-16LE"},
        // White space before and between the mark's bytes hides nothing.
        {"\n\xFF\xFE(", false, REFUSED, "UTF-16LE"},
        {" \r\n \xFF \n\xFE", true, REFUSED, "UTF-16LE"},
        {"\n\xFF\xFE" + z + " \r" + z, false, REFUSED, "UTF-32LE"},
        {"\r\n" + z + "\n" + z + "\xFE \xFF", false, REFUSED, "UTF-32BE"},
        {"  \n\r", false, UNDECIDED, nullptr},
        {"\n\xFF", false, UNDECIDED, nullptr},
        // No mark: a prefix at the end, other bytes, a UTF-8 mark, a tab
        // (which the engine keeps), a mark inside a value.
        {"", true, BYTES, nullptr},
        {"\n\n", true, BYTES, nullptr},
        {"\xFF", true, BYTES, nullptr},
        {z + z + "\xFE", true, BYTES, nullptr},
        {"(;GM[1]", false, BYTES, nullptr},
        {"\xEF\xBB\xBF(;", false, BYTES, nullptr},
        {"\t\xFF\xFE", false, BYTES, nullptr},
        {"\xFF\t\xFE", false, BYTES, nullptr},
        {"[\xFF\xFE", false, BYTES, nullptr},
        {z + "\xFE\xFF", false, BYTES, nullptr},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(escaped(row.head) + (row.at_end ? " at the end" : ""));
        const auto* head = reinterpret_cast<const unsigned char*>(row.head.data());
        const char* refused_name = reflow_refused_encoding(head, row.head.size(), row.at_end);
        EXPECT_EQ(refused_name == nullptr, row.name == nullptr);
        if (row.name != nullptr) {
            EXPECT_STREQ(refused_name, row.name);
        }
        // The run writes nothing unless it reflows, and then only once it
        // is finished: the line is held until then.
        const std::string expected_out =
            row.decision == BYTES && row.at_end ? run_model(79, row.head) : std::string();
        for (std::size_t piece = 0; piece <= row.head.size() + 1; piece++) {
            SCOPED_TRACE("in pieces of " + std::to_string(piece));
            RunResult r = run_to(row.head, piece, row.at_end);
            EXPECT_EQ(r.status, row.decision == REFUSED ? REFLOW_REFUSED : REFLOW_OK);
            EXPECT_EQ(r.out, expected_out);
            if (row.name == nullptr) {
                EXPECT_EQ(r.name, nullptr);
                EXPECT_EQ(r.message, nullptr);
            } else {
                EXPECT_STREQ(r.name, row.name);
                EXPECT_EQ(std::string(r.message), std::string("Unsupported encoding: ") + row.name);
            }
        }
    }
}

// A run refuses on the byte that decides, not before, and writes nothing
// then or later; one that decides to reflow writes what the rules give.
TEST(ReflowChecks, RunDecidesOnTheByteThatDecides)
{
    const std::string z(1, '\0');
    // Far more bytes than the head holds, byte by byte and in blocks.
    std::string record;
    for (int i = 0; i < 100; i++) {
        record += "(;B[aa] C[x])";
    }
    const std::vector<std::string> refused = {"\xFF\xFE(", "\xFF\xFE" + z + z,
                                              "\n" + z + z + " \xFE\xFF", "\n\xFE \xFF"};
    for (const std::string& head : refused) {
        SCOPED_TRACE(escaped(head));
        std::string out;
        auto state = std::make_unique<ReflowState>();
        reflow_start(state.get(), 5, ReflowOutput{append_to_string, &out});
        const auto* data = reinterpret_cast<const unsigned char*>(head.data());
        std::size_t last = head.size() - 1;
        EXPECT_EQ(reflow_chars(state.get(), data, last), REFLOW_OK);
        EXPECT_EQ(reflow_refused_name(state.get()), nullptr);
        EXPECT_EQ(reflow_chars(state.get(), data + last, 1), REFLOW_REFUSED);
        const auto* rest = reinterpret_cast<const unsigned char*>(record.data());
        EXPECT_EQ(reflow_chars(state.get(), rest, record.size()), REFLOW_REFUSED);
        for (char c : record) {
            ASSERT_EQ(reflow_char(state.get(), static_cast<unsigned char>(c)), REFLOW_REFUSED);
        }
        EXPECT_EQ(reflow_finish(state.get()), REFLOW_REFUSED);
        EXPECT_NE(reflow_refused_name(state.get()), nullptr);
        EXPECT_EQ(out, "");
    }
    // A head that decides to reflow: its bytes, then the rest, as one input.
    const std::vector<std::string> reflowed = {"\xFF(;B[aa])" + z, "\n \t\xFF\xFE(;B[aa])",
                                               z + z + "\xFE(;B[aa])", "\xEF\xBB\xBF(;B[aa])"};
    for (const std::string& input : reflowed) {
        SCOPED_TRACE(escaped(input));
        for (std::size_t piece = 0; piece <= 3; piece++) {
            RunResult r = run_to(input, piece, true);
            EXPECT_EQ(r.status, REFLOW_OK);
            EXPECT_EQ(r.out, run_model(79, input));
        }
    }
}

// Whether the run is inside a value, at any point and at the end.
TEST(ReflowChecks, EndedInValue)
{
    struct Row {
        std::string input;
        bool in_value;
    };
    const std::vector<Row> rows = {
        {"", false},         {"(;B[aa])", false}, {"(;C[a comment", true}, {"(;C[a \\] b", true},
        {"(;B[aa]C[", true}, {"(;B[a\n\n", true}, {"\xFF\xFE[", false},    {"\xFF[a", true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(escaped(row.input));
        for (std::size_t piece :
             {std::size_t{0}, std::size_t{1}, std::size_t{3}, std::size_t{64}}) {
            std::string out;
            auto state = std::make_unique<ReflowState>();
            reflow_start(state.get(), 4, ReflowOutput{append_to_string, &out});
            EXPECT_FALSE(reflow_ended_in_value(state.get()));
            const auto* data = reinterpret_cast<const unsigned char*>(row.input.data());
            for (std::size_t at = 0; at < row.input.size();) {
                std::size_t size = piece == 0 ? 1 : std::min(piece, row.input.size() - at);
                reflow_chars(state.get(), data + at, size);
                at += size;
            }
            EXPECT_EQ(reflow_ended_in_value(state.get()), row.in_value) << "before the finish";
            reflow_finish(state.get());
            EXPECT_EQ(reflow_ended_in_value(state.get()), row.in_value) << "after the finish";
        }
    }
}

TEST(ReflowChecks, Version)
{
    EXPECT_STREQ(reflow_version(), SGFREFLOW_VERSION_STRING);
    EXPECT_EQ(std::string(reflow_version()), std::to_string(SGFREFLOW_VERSION_MAJOR) + "." +
                                                 std::to_string(SGFREFLOW_VERSION_MINOR) + "." +
                                                 std::to_string(SGFREFLOW_VERSION_PATCH));
}

// 2.0's checks, kept until 3.0, agree with the run's: the check of a whole
// head, and the head of a stream taken in pieces of every size, which
// takes no byte past the one that decides.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
TEST(ReflowChecks, DeprecatedChecksAgree)
{
    const std::string z(1, '\0');
    const std::vector<std::string> heads = {
        "\xFF\xFE(;", "\n\xFF\xFE(",  " \r\n \xFF \n\xFE", "\r\n" + z + "\n" + z + "\xFE \xFF",
        "  \n\r",     "\xFF\xFE" + z, "(;GM[1]",           "\t\xFF\xFE",
        "[\xFF\xFE",  "\xFF",         z + z + "\xFE",      ""};
    for (const std::string& text : heads) {
        const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
        const char* expected_name = nullptr;
        int expected = reflow_check_encoding(bytes, text.size(), true, &expected_name);
        RunResult run = run_to(text, text.size() + 1, true);
        EXPECT_EQ(expected == REFLOW_ENCODING_REFUSED, run.status == REFLOW_REFUSED);
        EXPECT_EQ(expected_name, run.name) << escaped(text);
        for (std::size_t piece = 1; piece <= text.size(); piece++) {
            SCOPED_TRACE(escaped(text) + " in pieces of " + std::to_string(piece));
            ReflowHead head{};
            const char* name = nullptr;
            int answer = REFLOW_ENCODING_UNDECIDED;
            std::size_t at = 0;
            while (answer == REFLOW_ENCODING_UNDECIDED && at < text.size()) {
                std::size_t size = std::min(piece, text.size() - at);
                std::size_t used = 0;
                answer = reflow_take_head(&head, bytes + at, size, at + size == text.size(), &used,
                                          &name);
                ASSERT_LE(used, size);
                ASSERT_TRUE(used == size || answer != REFLOW_ENCODING_UNDECIDED);
                at += used;
            }
            EXPECT_EQ(answer, expected);
            EXPECT_STREQ(name, expected_name);
        }
    }
}
#pragma GCC diagnostic pop

TEST(ReflowChecks, ValidLimits)
{
    for (long limit : {1L, -1L, 79L, 32767L, -32768L}) {
        EXPECT_TRUE(reflow_valid_limit(limit)) << limit;
    }
    for (long limit : {0L, 32768L, -32769L, 65536L, 65615L, -65536L, 2147483647L}) {
        EXPECT_FALSE(reflow_valid_limit(limit)) << limit;
    }
}

} // namespace
