// SPDX-License-Identifier: MIT
// The byte shuffles that move the kept bytes among 8 to the front, for the
// kernels that copy the kept bytes by shuffles or table lookups (SSSE3's
// pshufb, NEON's tbl, WebAssembly's i8x16.swizzle).
#ifndef SGFREFLOW_KERNELS_KEPT_SHUFFLES_H
#define SGFREFLOW_KERNELS_KEPT_SHUFFLES_H

#include <cstdint>

namespace {

// For each set of kept bytes among 8, the shuffle that moves them to the
// front, in order: byte k is the index of the k-th kept byte.
struct KeptShuffles {
    std::uint64_t of[256];
};

constexpr KeptShuffles make_kept_shuffles()
{
    KeptShuffles table{};
    for (unsigned kept = 0; kept < 256; kept++) {
        std::uint64_t shuffle = 0;
        unsigned to = 0;
        for (unsigned from = 0; from < 8; from++) {
            if (((kept >> from) & 1u) != 0) {
                shuffle |= std::uint64_t{from} << (8 * to++);
            }
        }
        table.of[kept] = shuffle;
    }
    return table;
}

constexpr KeptShuffles KEPT_SHUFFLES = make_kept_shuffles();

} // namespace

#endif
