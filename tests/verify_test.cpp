// SPDX-License-Identifier: MIT
// reflow_verify, the second reading of a tidied record: a table of records
// and tidy forms, right and wrong; the engine's output on every kernel at
// several limits, for generated records and for every real record of the
// corpus folder; and a table of corruptions (a byte changed, dropped,
// duplicated or moved, a line feed added where no line may break, white
// space lost inside a value or kept outside one) applied at random places
// to the engine's output of real records, each of which must be caught.
#include "reflow_model.h"
#include "reflow_verify.h"
#include <sgfreflow/reflow.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <random>
#include <string>
#include <vector>

using namespace std::literals;

namespace {

bool verify(const std::string& input, const std::string& output)
{
    return reflow_verify(reinterpret_cast<const unsigned char*>(input.data()), input.size(),
                         reinterpret_cast<const unsigned char*>(output.data()), output.size());
}

struct Case {
    const char* name;
    std::string input;
    std::string output;
    bool tidy;
};

const std::vector<Case>& cases()
{
    static const std::vector<Case> table = {
        // White space outside values removed, every other byte kept.
        {"empty", "", "", true},
        {"only white space", " \r\n \n", "", true},
        {"white space outside values", "(; B [aa] \n ;W [bb]\n)", "(;B[aa];W[bb])", true},
        {"line ends and carriage returns inside a value stay", "(;C[a\r\nb])\r\n", "(;C[a\r\nb])",
         true},
        {"zero bytes are ordinary", "\0(;B[\0]\0)\0"s, "\0(;B[\0]\0)\0"s, true},
        {"bytes 128 to 255 are ordinary", "(;C[\xe4\xbd\xa0 \xff])", "(;C[\xe4\xbd\xa0 \n\xff])",
         true},
        {"a tab is kept", "(;B[aa]\tW[bb])", "(;B[aa]\tW[bb])", true},
        {"a value never closed", "(;C[open and never clos", "(;C[open \nand \nnever \nclos", true},

        // Line feeds added where a line may break.
        {"a game at limit 20", "(;GM[1]FF[4]SZ[19];B[pd];W[dp]C[Nice move here and there])\n",
         "(;GM[1]FF[4]SZ[19]\n;B[pd];W[dp]C[Nice \nmove here and \nthere])", true},
        {"before every node", "(;B[aa];W[bb])", "(\n;B[aa]\n;W[bb])", true},
        {"before an identifier after a value", "(;B[aa]W[bb])", "(;B[aa]\nW[bb])", true},
        {"at every break position", "(;GM[1]C[a b\nc]PB[x])", "(\n;GM[1]\nC[a \nb\nc]\nPB[x])",
         true},
        {"a line may begin with a space", "(;C[a  b])", "(;C[a \n b])", true},
        {"before the ] that closes a comment", "(;C[a ])", "(;C[a \n])", true},
        {"GC[ opens a comment value", "(;GC[a b])", "(;GC[a \nb])", true},
        {"C[ inside a value makes the rest of it a comment", "(;GN[xC[a b])", "(;GN[xC[a \nb])",
         true},
        {"C and [ across white space open a comment", "(;C \n[a b])", "(;C[a \nb])", true},
        {"before a letter after a stray ]", "(;]X[a])", "(;]\nX[a])", true},

        // Escapes: a bracket behind an odd run of kept backslashes.
        {"an escaped ] does not close", "(;C[a\\] b])", "(;C[a\\] \nb])", true},
        {"an escaped backslash before ] closes", "(;C[a\\\\] ;B[c])", "(;C[a\\\\];B[c])", true},
        {"a letter after an escaped backslash and ]", "(;C[a\\\\]X[b])", "(;C[a\\\\]\nX[b])", true},
        {"three backslashes escape the ]", "(;C[a\\\\\\] b])", "(;C[a\\\\\\] \nb])", true},
        {"a backslash outside a value escapes the [", "(;B\\ [a b])", "(;B\\[ab])", true},
        {"a bracket after a line end in a value is not escaped", "(;C[a\\\n] ;B[x])",
         "(;C[a\\\n];B[x])", true},

        // Line feeds added where no line may break, or making an empty line.
        {"at the start", ";B[a]", "\n;B[a]", false},
        {"at the end", "(;B[a])", "(;B[a])\n", false},
        {"an empty line", "(;B[a];W[b])", "(;B[a]\n\n;W[b])", false},
        {"an empty line after a line end in a value", "(;C[ab\ncd])", "(;C[ab\n\ncd])", false},
        {"after a space, before a line end in a comment", "(;C[a \nb])", "(;C[a \n\nb])", false},
        {"inside a value that is no comment", "(;PB[Black Player])", "(;PB[Black \nPlayer])",
         false},
        {"in a comment, not after a space", "(;C[ab cd])", "(;C[a\nb cd])", false},
        {"before a lower-case letter after a value", "(;B[aa]bW[x])", "(;B[aa]\nbW[x])", false},
        {"before a letter not after a value", "(;GM[1]FF[4])", "(;G\nM[1]FF[4])", false},
        {"before the second letter after a value", "(;GM[1]FF[4])", "(;GM[1]F\nF[4])", false},
        {"before a letter after a tab", "(;B[aa]\tW[bb])", "(;B[aa]\t\nW[bb])", false},
        {"before a letter after an escaped ] outside values", "(;B\\]X[a])", "(;B\\]\nX[a])",
         false},
        {"before a letter after an escaped ] in a comment", "(;C[a\\]X[b])", "(;C[a\\]\nX[b])",
         false},
        {"after a space outside a comment that three backslashes keep open", "(;GN[a\\\\\\] b])",
         "(;GN[a\\\\\\] \nb])", false},

        // Bytes lost, changed or added.
        {"a byte changed", "(;B[aa])", "(;B[ab])", false},
        {"a space inside a value removed", "(;C[a b])", "(;C[ab])", false},
        {"a space inside a value made a line feed", "(;C[a b])", "(;C[a\nb])", false},
        {"a line end inside a value removed", "(;C[a\nb])", "(;C[ab])", false},
        {"a space kept outside a value", "(;B[a] ;W[b])", "(;B[a] ;W[b])", false},
        {"a carriage return kept outside a value", "(;B[a])\r\n", "(;B[a])\r", false},
        {"the space after an escaped backslash and ] kept", "(;C[a\\\\] ;B[c])",
         "(;C[a\\\\] ;B[c])", false},
        {"a byte too many", "(;B[a])", "(;B[a]))", false},
        {"the last byte missing", "(;B[a])", "(;B[a]", false},
        {"nothing for a record", "(;B[a])", "", false},
        {"a line feed for nothing", " \n", "\n", false},

        // A record in a refused encoding has no tidy form.
        {"UTF-16 given as it is", "\xFF\xFE(\0;\0"s, "\xFF\xFE(\0;\0"s, false},
        {"UTF-16 given as nothing", "\xFF\xFE(\0;\0"s, "", false},
        {"UTF-32 behind white space", "\n\xFF\xFE\0\0(\0\0\0"s, "\xFF\xFE\0\0(\0\0\0"s, false},
    };
    return table;
}

TEST(ReflowVerify, TableOfTidyAndUntidyForms)
{
    for (const Case& c : cases()) {
        EXPECT_EQ(verify(c.input, c.output), c.tidy) << c.name << "\ninput:\n"
                                                     << escaped(c.input) << "\noutput:\n"
                                                     << escaped(c.output);
    }
}

// reflow_record reads the output in the pieces the engine writes: every
// split of an output into two or three pieces gives the answer of the
// whole, an added line feed at a piece's end included.
TEST(ReflowVerify, AnOutputInPiecesGivesTheAnswerOfTheWhole)
{
    for (const Case& c : cases()) {
        const auto* input = reinterpret_cast<const unsigned char*>(c.input.data());
        const auto* output = reinterpret_cast<const unsigned char*>(c.output.data());
        std::size_t size = c.output.size();
        for (std::size_t a = 0; a <= size; a++) {
            for (std::size_t b = a; b <= size; b++) {
                VerifyRun v;
                verify_start(&v, input, c.input.size());
                verify_piece(&v, output, a);
                verify_piece(&v, output + a, b - a);
                verify_piece(&v, output + b, size - b);
                ASSERT_EQ(verify_end(&v), c.tidy)
                    << c.name << ", split at " << a << " and " << b << "\ninput:\n"
                    << escaped(c.input) << "\noutput:\n"
                    << escaped(c.output);
            }
        }
    }
}

TEST(ReflowVerify, TheCppWrapperGivesTheSameAnswers)
{
    for (const Case& c : cases()) {
        EXPECT_EQ(sgfreflow::verify(c.input, c.output), c.tidy) << c.name;
    }
}

// Return the engine's output for input at limit, on the kernel in use.
std::string engine_output(const std::string& input, std::int16_t limit)
{
    return sgfreflow::reflow(input, limit);
}

// Each kernel's output at these limits passes.
const std::vector<std::int16_t> LIMITS = {-1, 1, 2, 7, 20, 79, 300};

// The limits at which every real record is tried, fewer than LIMITS, so
// that the sanitizer and coverage builds run them in little time.
const std::vector<std::int16_t> CORPUS_LIMITS = {-1, 20, 79};

// Checks that the engine's output for input on every kernel and at every
// limit given passes; returns the number of outputs that failed.
int expect_engine_outputs_pass(const std::string& name, const std::string& input,
                               const std::vector<std::int16_t>& limits = LIMITS)
{
    int failed = 0;
    for (const char* kernel : KERNEL_NAMES) {
        if (!reflow_use_kernel(kernel)) {
            continue;
        }
        for (std::int16_t limit : limits) {
            std::string output = engine_output(input, limit);
            if (!verify(input, output)) {
                failed++;
                ADD_FAILURE() << name << ": kernel " << kernel << ", limit " << limit
                              << "\ninput:\n"
                              << escaped(input.substr(0, 2000)) << "\noutput:\n"
                              << escaped(output.substr(0, 2000));
            }
        }
    }
    reflow_use_kernel("portable");
    return failed;
}

TEST(ReflowVerify, EveryEngineOutputOfTheTablePasses)
{
    for (const Case& c : cases()) {
        if (reflow_refused_encoding(reinterpret_cast<const unsigned char*>(c.input.data()),
                                    c.input.size(), true) == nullptr) {
            expect_engine_outputs_pass(c.name, c.input);
        }
    }
}

// Makes an input of size bytes drawn at random from the bytes the reading
// looks at and a few others, so that every pair and run of them turns up.
std::string generated_input(std::mt19937& random, std::size_t size)
{
    static const std::string bytes = "([]);\\\\CCGBXab  \n\r\t\0\xe4"s;
    std::string out;
    while (out.size() < size) {
        out += bytes[random() % bytes.size()];
    }
    return out;
}

TEST(ReflowVerify, EveryEngineOutputOfGeneratedRecordsPasses)
{
    std::mt19937 random(27);
    int failed = 0;
    for (int round = 0; round < 600 && failed == 0; round++) {
        std::string input = generated_input(random, 1 + random() % 300);
        failed += expect_engine_outputs_pass("generated record " + std::to_string(round), input);
    }
}

// A record of the corpus folder, read whole.
struct Record {
    std::string path;
    std::string bytes;
};

// Return whether path names a record: its name ends in ".sgf", any case.
bool is_record(const std::filesystem::path& path)
{
    std::string ext = path.extension().string();
    std::transform(ext.begin(), ext.end(), ext.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return ext == ".sgf";
}

// The folder of real records: SGFREFLOW_CORPUS_DIR in the environment, or
// the one the build was configured with.
std::filesystem::path corpus_folder()
{
    const char* from_environment = std::getenv("SGFREFLOW_CORPUS_DIR");
    if (from_environment != nullptr && *from_environment != '\0') {
        return from_environment;
    }
    return SGFREFLOW_TEST_CORPUS_DIR;
}

// Every record of the corpus folder that is not refused for its encoding,
// in the order of their paths; empty when there is no such folder.
const std::vector<Record>& corpus()
{
    static const std::vector<Record> records = [] {
        std::vector<Record> found;
        std::error_code error;
        std::filesystem::path folder = corpus_folder();
        if (!std::filesystem::is_directory(folder, error)) {
            return found;
        }
        for (const auto& entry : std::filesystem::recursive_directory_iterator(folder, error)) {
            if (entry.is_regular_file() && is_record(entry.path())) {
                std::ifstream file(entry.path(), std::ios::binary);
                std::string bytes((std::istreambuf_iterator<char>(file)),
                                  std::istreambuf_iterator<char>());
                if (reflow_refused_encoding(reinterpret_cast<const unsigned char*>(bytes.data()),
                                            bytes.size(), true) == nullptr) {
                    found.push_back(Record{entry.path().string(), std::move(bytes)});
                }
            }
        }
        std::sort(found.begin(), found.end(),
                  [](const Record& a, const Record& b) { return a.path < b.path; });
        return found;
    }();
    return records;
}

#define SKIP_WITHOUT_CORPUS()                                                                      \
    if (corpus().empty()) {                                                                        \
        GTEST_SKIP() << "no corpus folder at " << corpus_folder()                                  \
                     << " (configure with -DSGFREFLOW_CORPUS_DIR=FOLDER, or set "                  \
                        "SGFREFLOW_CORPUS_DIR in the environment, to name one)";                   \
    }

TEST(ReflowVerifyCorpus, EveryEngineOutputOfEveryRecordPasses)
{
    SKIP_WITHOUT_CORPUS();
    int failed = 0;
    for (const Record& record : corpus()) {
        failed += expect_engine_outputs_pass(record.path, record.bytes, CORPUS_LIMITS);
        ASSERT_LT(failed, 10) << "and more";
    }
}

// The state before each byte of a tidy text, read from the text itself:
// every line feed in it changes nothing, whether added or kept.
enum Where { OUTSIDE, PLAIN_VALUE, WRAP_VALUE };

std::vector<Where> places(const std::string& tidy)
{
    std::vector<Where> where;
    Where now = OUTSIDE;
    bool escaping = false;
    unsigned char last = 0;
    for (char ch : tidy) {
        auto c = static_cast<unsigned char>(ch);
        where.push_back(now);
        if (c == '[' && last == 'C') {
            now = WRAP_VALUE;
        } else if (c == '[' && !escaping && now == OUTSIDE) {
            now = PLAIN_VALUE;
        } else if (c == ']' && !escaping) {
            now = OUTSIDE;
        }
        escaping = c == '\\' && !escaping;
        last = c;
    }
    where.push_back(now);
    return where;
}

// One corruption of a tidy text: at a place picked at random among those
// it applies to, it changes the text so that it is no tidy form of the
// record. Returns false when the text has no such place.
struct Corruption {
    const char* name;
    std::function<bool(std::mt19937&, const std::vector<Where>&, std::string*)> apply;
};

// Return a place picked at random among the indexes from 0 to size for
// which fits holds, or -1 when there is none.
long pick(std::mt19937& random, std::size_t size, const std::function<bool(std::size_t)>& fits)
{
    std::vector<std::size_t> fitting;
    for (std::size_t at = 0; at <= size; at++) {
        if (fits(at)) {
            fitting.push_back(at);
        }
    }
    if (fitting.empty()) {
        return -1;
    }
    return static_cast<long>(fitting[random() % fitting.size()]);
}

const std::vector<Corruption>& corruptions()
{
    using Text = std::string;
    using Places = std::vector<Where>;
    static const std::vector<Corruption> table = {
        // Any change to the bytes other than line feeds loses or adds one.
        {"a byte changed",
         [](std::mt19937& random, const Places&, Text* t) {
             long at = pick(random, t->size(),
                            [&](std::size_t i) { return i < t->size() && (*t)[i] != '\n'; });
             if (at < 0) {
                 return false;
             }
             char old = (*t)[at];
             char now = old;
             while (now == old || now == '\n') {
                 now = static_cast<char>(random() % 256);
             }
             (*t)[at] = now;
             return true;
         }},
        {"a byte dropped",
         [](std::mt19937& random, const Places&, Text* t) {
             long at = pick(random, t->size(),
                            [&](std::size_t i) { return i < t->size() && (*t)[i] != '\n'; });
             return at >= 0 && (t->erase(at, 1), true);
         }},
        {"a byte duplicated",
         [](std::mt19937& random, const Places&, Text* t) {
             long at = pick(random, t->size(),
                            [&](std::size_t i) { return i < t->size() && (*t)[i] != '\n'; });
             return at >= 0 && (t->insert(at, 1, (*t)[at]), true);
         }},
        {"a byte moved",
         [](std::mt19937& random, const Places&, Text* t) {
             long from = pick(random, t->size(),
                              [&](std::size_t i) { return i < t->size() && (*t)[i] != '\n'; });
             if (from < 0) {
                 return false;
             }
             std::string before = without_line_feeds(*t);
             char moved = (*t)[from];
             t->erase(from, 1);
             t->insert(random() % (t->size() + 1), 1, moved);
             return without_line_feeds(*t) != before;
         }},
        // A line feed where no line may break.
        {"a line feed added inside a value that is no comment",
         [](std::mt19937& random, const Places& where, Text* t) {
             long at =
                 pick(random, t->size(), [&](std::size_t i) { return where[i] == PLAIN_VALUE; });
             return at >= 0 && (t->insert(at, 1, '\n'), true);
         }},
        {"a line feed added before a lower-case letter",
         [](std::mt19937& random, const Places& where, Text* t) {
             long at = pick(random, t->size(), [&](std::size_t i) {
                 bool word = where[i] == WRAP_VALUE && i > 0 && (*t)[i - 1] == ' ';
                 return i < t->size() && (*t)[i] >= 'a' && (*t)[i] <= 'z' && !word;
             });
             return at >= 0 && (t->insert(at, 1, '\n'), true);
         }},
        {"a line feed added outside values, not before a node or an identifier",
         [](std::mt19937& random, const Places& where, Text* t) {
             long at = pick(random, t->size(), [&](std::size_t i) {
                 unsigned char next = i < t->size() ? (*t)[i] : 0;
                 return where[i] == OUTSIDE && next != ';' && !(next >= 'A' && next <= 'Z');
             });
             return at >= 0 && (t->insert(at, 1, '\n'), true);
         }},
        // White space lost inside a value or kept outside one.
        {"a space removed inside a value",
         [](std::mt19937& random, const Places& where, Text* t) {
             long at = pick(random, t->size(), [&](std::size_t i) {
                 return i < t->size() && (*t)[i] == ' ' && where[i] != OUTSIDE;
             });
             return at >= 0 && (t->erase(at, 1), true);
         }},
        {"a line end removed inside a value",
         [](std::mt19937& random, const Places& where, Text* t) {
             // Not one after a space in a comment, which may be a break.
             long at = pick(random, t->size(), [&](std::size_t i) {
                 bool word = where[i] == WRAP_VALUE && i > 0 && (*t)[i - 1] == ' ';
                 return i < t->size() && (*t)[i] == '\n' && where[i] != OUTSIDE && !word;
             });
             return at >= 0 && (t->erase(at, 1), true);
         }},
        {"white space kept outside a value",
         [](std::mt19937& random, const Places& where, Text* t) {
             long at = pick(random, t->size(), [&](std::size_t i) { return where[i] == OUTSIDE; });
             return at >= 0 && (t->insert(at, 1, random() % 2 == 0 ? ' ' : '\r'), true);
         }},
    };
    return table;
}

// Short records of the shapes the corruptions look for, for a build
// without the corpus folder.
const std::vector<Record>& sample_records()
{
    static const std::vector<Record> records = {
        {"sample game", "(;GM[1]FF[4]SZ[19]PB[Black Player]PW[White Player]\n"
                        ";B[pd]C[a good move, and a comment of words\nwith a line end]\n"
                        ";W[dp]LB[dd:a][pp:b]\r\n(;B[qq]C[see \\] here])(;B[dd]GN[x\\\\])\n)"},
        {"sample old style",
         "(;GaMe[1]Comment[lower-case identifiers and a C[comment inside]]AB[aa][bb]\n"
         " ;b[cc]\tW[dd]\n)\n"},
    };
    return records;
}

// Applies each corruption at random places to the engine's output of
// records, at random limits, until each has been applied count times;
// every corrupted text must be refused.
void expect_corruptions_caught(const std::vector<Record>& records, int count)
{
    std::mt19937 random(2027);
    const std::int16_t limits[] = {-1, 20, 40, 79};
    for (const Corruption& corruption : corruptions()) {
        int applied = 0;
        for (int tries = 0; applied < count && tries < 20 * count; tries++) {
            const Record& record = records[random() % records.size()];
            std::string tidy = engine_output(record.bytes, limits[random() % 4]);
            std::string corrupted = tidy;
            if (!corruption.apply(random, places(tidy), &corrupted)) {
                continue;
            }
            applied++;
            ASSERT_FALSE(verify(record.bytes, corrupted))
                << corruption.name << " not caught, record " << record.path << "\ntidy:\n"
                << escaped(tidy) << "\ncorrupted:\n"
                << escaped(corrupted);
        }
        EXPECT_EQ(applied, count) << corruption.name << ": too few places in the records";
    }
}

TEST(ReflowVerify, CorruptionsOfSampleRecordsAreCaught)
{
    expect_corruptions_caught(sample_records(), 200);
}

TEST(ReflowVerifyCorpus, CorruptionsOfRealRecordsAreCaught)
{
    SKIP_WITHOUT_CORPUS();
    // Records of up to 16 KiB, so that many are tried in little time.
    std::vector<Record> small;
    for (const Record& record : corpus()) {
        if (record.bytes.size() <= 16384) {
            small.push_back(record);
        }
    }
    ASSERT_FALSE(small.empty());
    expect_corruptions_caught(small, 500);
}

} // namespace
