// SPDX-License-Identifier: MIT
// The block path without SIMD, for any processor and compiler. A table
// gives each byte of a group of 8 its classes as bits already in their
// place in a word of the group's classes, one byte per class, so that a
// group costs one lookup and one OR a byte; the 8 words of a window are then
// turned into one mask per class by transposing them as a matrix of bytes.
// Upper-case letters matter only after a "]", so they are looked up byte by
// byte there.
#include "reflow_block.h"

namespace {

// The class bits of the table, in the order of ClassMasks.
enum : unsigned char {
    IS_WHITE = 1u << 0,
    IS_OPEN = 1u << 1,
    IS_CLOSE = 1u << 2,
    IS_BACKSLASH = 1u << 3,
    IS_C = 1u << 4,
    IS_NODE = 1u << 5,
    IS_SPACE = 1u << 6,
    IS_LINE_FEED = 1u << 7,
};

// The classes of a byte at each place of an 8-byte group, already
// transposed: of[j][v], bit 8k + j, is class k of the byte v at place j, so
// that the classes of a group are the OR of its bytes' entries, byte k the
// bits of class k.
struct ClassTable {
    std::uint64_t of[8][256];
};

constexpr unsigned char classes_of(unsigned char v)
{
    switch (v) {
    case ' ':
        return IS_SPACE | IS_WHITE;
    case '\n':
        return IS_LINE_FEED | IS_WHITE;
    case '\r':
        return IS_WHITE;
    case '[':
        return IS_OPEN;
    case ']':
        return IS_CLOSE;
    case '\\':
        return IS_BACKSLASH;
    case 'C':
        return IS_C;
    case ';':
        return IS_NODE;
    default:
        return 0;
    }
}

constexpr ClassTable make_class_table()
{
    ClassTable table{};
    for (unsigned v = 0; v < 256; v++) {
        // Bit k of the classes to bit 8k, then to bit 8k + j at place j.
        std::uint64_t spread = 0;
        unsigned classes = classes_of(static_cast<unsigned char>(v));
        for (unsigned k = 0; k < 8; k++) {
            spread |= static_cast<std::uint64_t>((classes >> k) & 1u) << (8 * k);
        }
        for (unsigned j = 0; j < 8; j++) {
            table.of[j][v] = spread << j;
        }
    }
    return table;
}

constexpr ClassTable CLASSES = make_class_table();

// Swaps the parts of a and b that mask marks in b and that it shifted up by
// shift marks in a, as one step of transposing a matrix of bytes.
inline void swap_parts(std::uint64_t& a, std::uint64_t& b, std::uint64_t low, unsigned shift)
{
    std::uint64_t new_a = (a & low) | ((b & low) << shift);
    std::uint64_t new_b = ((a >> shift) & low) | (b & ~low);
    a = new_a;
    b = new_b;
}

// The classes of a window, all found at once, and the window, for the
// upper-case letters, which are looked up where they matter.
struct PortableClasses : ClassMasks {
    const unsigned char* p; // the window
    SGFREFLOW_HOT std::uint64_t upper_among(std::uint64_t at) const
    {
        std::uint64_t letters = 0;
        for (; at != 0; at &= at - 1) {
            unsigned i = lowest_bit(at);
            letters |= static_cast<std::uint64_t>(static_cast<unsigned char>(p[i] - 'A') < 26) << i;
        }
        return letters;
    }
};

SGFREFLOW_HOT PortableClasses classify_bytes(const unsigned char* p)
{
    // words[i], byte k: the bits of class k of the bytes 8i to 8i + 7.
    PortableClasses w{};
    std::uint64_t* words = w.masks;
    for (std::size_t i = 0; i < 8; i++) {
        std::uint64_t x = 0;
        for (std::size_t j = 0; j < 8; j++) {
            x |= CLASSES.of[j][p[8 * i + j]];
        }
        words[i] = x;
    }
    // Transposed as a matrix of bytes: words[k], byte i, is then class k
    // of the bytes 8i to 8i + 7, the 64-bit mask of class k.
    for (std::size_t i = 0; i < 4; i++) {
        swap_parts(words[i], words[i + 4], 0x00000000FFFFFFFFu, 32);
    }
    for (std::size_t i = 0; i < 8; i += (i % 2 == 0 ? 1 : 3)) {
        swap_parts(words[i], words[i + 2], 0x0000FFFF0000FFFFu, 16); // pairs 0-2, 1-3, 4-6, 5-7
    }
    for (std::size_t i = 0; i < 8; i += 2) {
        swap_parts(words[i], words[i + 1], 0x00FF00FF00FF00FFu, 8);
    }
    w.p = p;
    return w;
}

// The kernel: its classification.
struct Kernel : KernelDefaults {
    static SGFREFLOW_HOT PortableClasses classify(const unsigned char* p)
    {
        return classify_bytes(p);
    }
};

} // namespace

void reflow_chars_portable(ReflowRun* state, const unsigned char* data, std::size_t size)
{
    block_path<Kernel>(state, data, size);
}
