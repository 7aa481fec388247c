// SPDX-License-Identifier: MIT
// The block path with WebAssembly's 128-bit SIMD, in a module compiled with
// -msimd128 (which every current browser and Node runs): a window is four
// 16-byte vectors, classified by byte-wise comparisons whose bitmasks make
// the masks, and the kept bytes are copied by swizzles, 16 bytes at a time.
#include "reflow_internal.h"

#if defined(SGFREFLOW_KERNEL_WASM_SIMD128)
#include <cstdint>
#include <wasm_simd128.h>

// WebAssembly counts bits in one instruction.
#define SGFREFLOW_TARGET_POPCNT 1

#include "kept_shuffles.h"
#include "reflow_block.h"

namespace {

// Return the 64 bits of a byte-wise test done on the four 16-byte parts.
inline std::uint64_t bits(v128_t t0, v128_t t1, v128_t t2, v128_t t3)
{
    auto part = [](v128_t t) {
        return static_cast<std::uint64_t>(static_cast<std::uint32_t>(wasm_i8x16_bitmask(t)));
    };
    return part(t0) | part(t1) << 16 | part(t2) << 32 | part(t3) << 48;
}

// A window in four 16-byte vectors.
struct WasmBytes {
    v128_t v[4]; // bytes 16k to 16k + 15

    // Return the bits of test applied to each part.
    template <class Test> SGFREFLOW_HOT std::uint64_t each(const Test& test) const
    {
        return bits(test(v[0]), test(v[1]), test(v[2]), test(v[3]));
    }

    SGFREFLOW_HOT std::uint64_t equal(char c) const
    {
        const v128_t k = wasm_i8x16_splat(c);
        return each([&](v128_t x) { return wasm_i8x16_eq(x, k); });
    }

    SGFREFLOW_HOT std::uint64_t white() const
    {
        const v128_t space = wasm_i8x16_splat(' ');
        const v128_t line_feed = wasm_i8x16_splat('\n');
        const v128_t carriage_return = wasm_i8x16_splat('\r');
        return each([&](v128_t x) {
            return wasm_v128_or(wasm_v128_or(wasm_i8x16_eq(x, space), wasm_i8x16_eq(x, line_feed)),
                                wasm_i8x16_eq(x, carriage_return));
        });
    }

    SGFREFLOW_HOT std::uint64_t upper() const
    {
        // "A" to "Z": below 26 once "A" is taken away, as unsigned bytes.
        const v128_t a = wasm_i8x16_splat('A');
        const v128_t letters = wasm_i8x16_splat(26);
        return each([&](v128_t x) { return wasm_u8x16_lt(wasm_i8x16_sub(x, a), letters); });
    }
};

struct WasmSimd128Kernel : KernelDefaults {
    static SGFREFLOW_HOT ComparedClasses<WasmBytes> classify(const unsigned char* p)
    {
        return {{{wasm_v128_load(p), wasm_v128_load(p + 16), wasm_v128_load(p + 32),
                  wasm_v128_load(p + 48)}}};
    }

    // Copies the bytes of window that keep marks to dst, 16 bytes at a
    // time, each half moved to the front by one swizzle; up to 16 bytes
    // past what is copied may be written.
    static SGFREFLOW_HOT unsigned char* copy_kept(unsigned char* dst, const unsigned char* window,
                                                  std::uint64_t keep)
    {
        for (unsigned at = 0; at < WINDOW; at += 16) {
            auto low = static_cast<unsigned>(keep >> at) & 0xFFu;
            auto high = static_cast<unsigned>(keep >> (at + 8)) & 0xFFu;
            const v128_t bytes = wasm_v128_load(window + at);
            const v128_t shuffle = wasm_i64x2_make(
                static_cast<std::int64_t>(KEPT_SHUFFLES.of[low]),
                static_cast<std::int64_t>(KEPT_SHUFFLES.of[high] | 0x0808080808080808u));
            const v128_t moved = wasm_i8x16_swizzle(bytes, shuffle);
            wasm_v128_store64_lane(dst, moved, 0);
            dst += count_bits(low);
            wasm_v128_store64_lane(dst, moved, 1);
            dst += count_bits(high);
        }
        return dst;
    }
};

} // namespace

void reflow_chars_wasm_simd128(ReflowRun* state, const unsigned char* data, std::size_t size)
{
    block_path<WasmSimd128Kernel>(state, data, size);
}
#endif
