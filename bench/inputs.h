// SPDX-License-Identifier: MIT
// Benchmark inputs: three kinds of game record collections, made from a fixed
// seed so that every run, on every compiler, sees the same bytes. The engine
// benchmark keeps a few megabytes of each in memory; gen_inputs writes larger
// files of the same stream for the whole-program timings. A shorter input is
// always a prefix of a longer one of the same kind.
#ifndef SGFREFLOW_BENCH_INPUTS_H
#define SGFREFLOW_BENCH_INPUTS_H

#include <cstddef>
#include <cstdint>
#include <string>

enum InputKind {
    INPUT_MOVES,    // game records: short move properties, a few variations
    INPUT_COMMENTS, // long comment values of words, line feeds and escapes
    INPUT_SPACED,   // one property a line, indented, CRLF line ends
    INPUT_KIND_COUNT
};

// The name of a kind, as used in benchmark names and file names.
inline const char* input_name(InputKind kind)
{
    switch (kind) {
    case INPUT_MOVES:
        return "moves";
    case INPUT_COMMENTS:
        return "comments";
    case INPUT_SPACED:
        return "spaced";
    default:
        return "unknown";
    }
}

// A record stream of one kind. The random numbers come from splitmix64, not
// from <random>, whose distributions differ between standard libraries.
struct InputGenerator {
    InputKind kind;    // what records to make
    std::uint64_t rng; // random state
    bool started;      // a record has been made already
};

inline void generator_start(InputGenerator* g, InputKind kind)
{
    g->kind = kind;
    g->rng = 0x5346475245464c4fu + static_cast<std::uint64_t>(kind); // fixed seed per kind
    g->started = false;
}

// Returns the next 64 random bits.
inline std::uint64_t gen_next(InputGenerator* g)
{
    std::uint64_t z = (g->rng += 0x9e3779b97f4a7c15u);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9u;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebu;
    return z ^ (z >> 31);
}

// Returns a number in lo..hi, both included.
inline int gen_range(InputGenerator* g, int lo, int hi)
{
    return lo + static_cast<int>(gen_next(g) % static_cast<std::uint64_t>(hi - lo + 1));
}

// Returns true with a chance of percent in 100.
inline bool gen_chance(InputGenerator* g, int percent)
{
    return gen_range(g, 0, 99) < percent;
}

// Appends a board point "pd" on a 19x19 board.
inline void gen_point(InputGenerator* g, std::string* out)
{
    out->push_back(static_cast<char>('a' + gen_range(g, 0, 18)));
    out->push_back(static_cast<char>('a' + gen_range(g, 0, 18)));
}

// Appends a comment text of about size bytes: words, a line feed every line
// or so, now and then a blank line, an escaped bracket or backslash, and a few
// words that are not ASCII. The text needs no further escaping.
inline void gen_comment_text(InputGenerator* g, std::string* out, int size)
{
    static const char* const words[] = {
        "the",
        "a",
        "move",
        "is",
        "good",
        "but",
        "white",
        "black",
        "should",
        "play",
        "here",
        "instead",
        "of",
        "at",
        "corner",
        "side",
        "group",
        "dead",
        "alive",
        "ko",
        "threat",
        "ladder",
        "net",
        "joseki",
        "tenuki",
        "sente",
        "gote",
        "territory",
        "influence",
        "moyo",
        "invasion",
        "reduce",
        "cut",
        "connect",
        "extend",
        "hane",
        "atari",
        "capture",
        "eye",
        "shape",
        "thickness",
        "weak",
        "strong",
        "after",
        "this",
        "sequence",
        "leads",
        "to",
        "a",
        "big",
        "loss",
        "for",
        "both",
        "players",
        "maybe",
        "better",
        "\xe5\xa5\xbd\xe6\x89\x8b",
        "\xe6\x82\xaa\xe6\x89\x8b",
        "d\xc3\xa9j\xc3\xa0",
        "\\]",
        "[sic\\]",
        "C:\\\\games",
        "(1)",
        "B+R",
        "50%",
        "...",
    };
    const int word_count = static_cast<int>(sizeof words / sizeof words[0]);
    std::size_t start = out->size();
    std::size_t line_start = start;
    int line_width = gen_range(g, 50, 90);
    while (out->size() - start < static_cast<std::size_t>(size)) {
        out->append(words[gen_range(g, 0, word_count - 1)]);
        if (gen_chance(g, 8)) {
            out->push_back(gen_chance(g, 50) ? '.' : ',');
        }
        if (out->size() - line_start >= static_cast<std::size_t>(line_width)) {
            out->push_back('\n');
            if (gen_chance(g, 10)) {
                out->push_back('\n');
            }
            line_start = out->size();
        } else {
            out->push_back(' ');
        }
    }
}

// Appends a sequence of count nodes starting with colour (0 black), and
// sometimes ends it in two or three variations, down to depth 2.
inline void gen_moves(InputGenerator* g, std::string* out, int count, int colour, int depth,
                      int nodes_per_line, bool timed)
{
    for (int i = 0; i < count; i++) {
        out->append(((colour + i) & 1) == 0 ? ";B[" : ";W[");
        gen_point(g, out);
        out->push_back(']');
        if (timed) {
            out->append(((colour + i) & 1) == 0 ? "BL[" : "WL[");
            out->append(std::to_string(gen_range(g, 10, 1800)));
            out->append(".");
            out->append(std::to_string(gen_range(g, 0, 9)));
            out->push_back(']');
        }
        if (gen_chance(g, 2)) {
            out->append("C[");
            gen_comment_text(g, out, gen_range(g, 5, 40));
            out->push_back(']');
        }
        if (nodes_per_line > 0 && (i + 1) % nodes_per_line == 0) {
            out->push_back('\n');
        }
    }
    if (depth < 2 && gen_chance(g, 40)) {
        int branches = gen_range(g, 2, 3);
        for (int b = 0; b < branches; b++) {
            out->push_back('(');
            gen_moves(g, out, gen_range(g, 3, b == 0 ? 60 : 15), colour + count, depth + 1,
                      nodes_per_line, timed);
            out->append(")");
            if (nodes_per_line > 0) {
                out->push_back('\n');
            }
        }
    }
}

// Appends the root node properties of a game, each followed by sep.
inline void gen_root(InputGenerator* g, std::string* out, const char* sep)
{
    static const char* const names[] = {
        "Honinbo", "Meijin", "Alice", "Bob", "\xe6\x9d\x8e\xe4\xb8\x96\xe7\x9f\xb3", "Kim O'Neill"};
    const int name_count = static_cast<int>(sizeof names / sizeof names[0]);
    out->append("GM[1]");
    out->append(sep);
    out->append("FF[4]");
    out->append(sep);
    out->append("CA[UTF-8]");
    out->append(sep);
    out->append("SZ[19]");
    out->append(sep);
    out->append("KM[6.5]");
    out->append(sep);
    out->append("PB[");
    out->append(names[gen_range(g, 0, name_count - 1)]);
    out->append("]");
    out->append(sep);
    out->append("PW[");
    out->append(names[gen_range(g, 0, name_count - 1)]);
    out->append("]");
    out->append(sep);
    out->append("DT[20");
    out->append(std::to_string(gen_range(g, 10, 24)));
    out->append("-0");
    out->append(std::to_string(gen_range(g, 1, 9)));
    out->append("-1");
    out->append(std::to_string(gen_range(g, 0, 9)));
    out->append("]");
    out->append(sep);
    out->append(gen_chance(g, 50) ? "RE[B+R]" : "RE[W+3.5]");
    out->append(sep);
}

// A game of moves: a root, 150..300 moves, some variations. Lines end after
// every node, every ten or so nodes, or never, as different programs do.
inline void gen_moves_record(InputGenerator* g, std::string* out)
{
    int style = gen_range(g, 0, 2);
    int nodes_per_line = style == 0 ? 1 : style == 1 ? gen_range(g, 8, 12) : 0;
    out->append("(;");
    gen_root(g, out, "");
    if (gen_chance(g, 30)) {
        out->append("HA[2]AB[dd][pp]");
    }
    out->push_back('\n');
    gen_moves(g, out, gen_range(g, 150, 300), 0, 0, nodes_per_line, gen_chance(g, 25));
    out->append(")\n");
}

// A commented game: a game comment, then 20..60 moves, most of them with a
// comment of a hundred to two thousand bytes.
inline void gen_comments_record(InputGenerator* g, std::string* out)
{
    out->append("(;");
    gen_root(g, out, "");
    out->append("GC[");
    gen_comment_text(g, out, gen_range(g, 200, 800));
    out->append("]\n");
    int count = gen_range(g, 20, 60);
    for (int i = 0; i < count; i++) {
        out->append((i & 1) == 0 ? ";B[" : ";W[");
        gen_point(g, out);
        out->push_back(']');
        if (gen_chance(g, 80)) {
            out->append("C[");
            gen_comment_text(g, out, gen_range(g, 100, 2000));
            out->push_back(']');
        }
        out->push_back('\n');
    }
    out->append(")\n");
}

// A game laid out for reading: every node and property on its own line,
// indented, CRLF line ends, some spaces before a value and between values.
inline void gen_spaced_record(InputGenerator* g, std::string* out)
{
    out->append("(\r\n  ;\r\n    ");
    gen_root(g, out, "\r\n    ");
    out->append("AB [dd]\r\n       [pp]  [dp]\r\n");
    int count = gen_range(g, 100, 200);
    for (int i = 0; i < count; i++) {
        int indent = 2 + (i % 4);
        out->append(static_cast<std::size_t>(indent), ' ');
        out->append(";\r\n");
        out->append(static_cast<std::size_t>(indent + 2), ' ');
        out->append((i & 1) == 0 ? "B[" : "W[");
        gen_point(g, out);
        out->append("]\r\n");
        if (gen_chance(g, 10)) {
            out->append(static_cast<std::size_t>(indent + 2), ' ');
            out->append("C[ short note ]\r\n");
        }
        if (gen_chance(g, 5)) {
            out->append(static_cast<std::size_t>(indent + 2), ' ');
            out->append("LB [");
            gen_point(g, out);
            out->append(":A] [");
            gen_point(g, out);
            out->append(":B]\r\n");
        }
    }
    out->append(")\r\n");
}

// Appends the next record of the generator's kind; records after the first
// are parted by a blank line, as in a collection file.
inline void generator_record(InputGenerator* g, std::string* out)
{
    if (g->started) {
        out->append(g->kind == INPUT_SPACED ? "\r\n" : "\n");
    }
    g->started = true;
    switch (g->kind) {
    case INPUT_MOVES:
        gen_moves_record(g, out);
        break;
    case INPUT_COMMENTS:
        gen_comments_record(g, out);
        break;
    default:
        gen_spaced_record(g, out);
        break;
    }
}

// Returns whole records of the kind, at least size bytes of them.
inline std::string make_input(InputKind kind, std::size_t size)
{
    InputGenerator g;
    generator_start(&g, kind);
    std::string out;
    out.reserve(size + 64 * 1024);
    while (out.size() < size) {
        generator_record(&g, &out);
    }
    return out;
}

// The adversarial shapes: one short piece repeated after a head, each the
// worst case of one part of the engine, with the limit it is run at.
struct Shape {
    const char* name;   // as used in benchmark names
    std::int16_t limit; // the line limit
    const char* head;   // the bytes before the first piece
    const char* piece;  // the bytes repeated
};

inline constexpr Shape SHAPES[] = {
    // A backslash, a "C" or a "]" with the previous kept byte before
    // dropped white space, outside values.
    {"escaped_close", 79, "", "\\]"},
    {"escaped_backslash", 79, "", "\\\\"},
    {"c_space", 79, "", "C "},
    {"escaped_spaced", 79, "", "\\ [ ] X"},
    // Every byte a break position or a line end.
    {"nodes_at_-1", -1, "", ";"},
    {"spaced_nodes_at_-1", -1, "", "; "},
    {"words_at_-1", -1, "(;C[", "a "},
    {"letters_at_-1", -1, "", "]X"},
    {"comment_line_ends", 79, "(;C[", "\n"},
    {"comment_short_lines", 79, "(;C[", "a few words\n"},
    {"comment_one_byte_lines", 79, "(;C[", "a\n"},
    // No break position, and nothing kept.
    {"no_break_position", 79, "(;AB", "[aa]"},
    {"endless_value", 79, "(;C[", "x"},
    {"white_space", 79, "", " \r\n"},
};

// Returns the shape's head and at least size bytes of its pieces.
inline std::string make_shape(const Shape& shape, std::size_t size)
{
    std::string out = shape.head;
    std::string piece = shape.piece;
    out.reserve(size + piece.size());
    while (out.size() < size) {
        out += piece;
    }
    return out;
}

#endif
