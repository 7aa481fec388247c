// SPDX-License-Identifier: MIT
// The block path with NEON, which every AArch64 processor has: no target
// region and no run-time test are needed, so this file is built for every
// little-endian AArch64 target (unless the build leaves out SIMD) and
// chosen there.
//
// A window is loaded de-interleaved (ld4): lane i of part k holds byte
// 4i + k. Each class is then four byte compares, whose 0xFF lanes three
// shift-and-inserts fold into one nibble per lane and a narrowing shift
// into the 64-bit mask. The kept bytes are copied 16 at a time by table
// lookups (tbl), each half moved to the front by the indices of
// kept_shuffles.h, and stored at offsets that one count of the set bits of
// every byte of the mask and one multiplication give.
#include "reflow_internal.h"

#if defined(SGFREFLOW_KERNEL_NEON)
#include <arm_neon.h>
#include <cstdint>
#include <cstring>

// The block path's bit helpers may count bits with NEON's cnt.
#define SGFREFLOW_TARGET_POPCNT 1

#include "kept_shuffles.h"
#include "reflow_block.h"

namespace {

// Return the 64-bit mask of the lanes of a byte-wise test (each lane 0 or
// 0xFF) done on the four de-interleaved parts of a window.
SGFREFLOW_HOT std::uint64_t bits(uint8x16_t t0, uint8x16_t t1, uint8x16_t t2, uint8x16_t t3)
{
    // Lane i: bit 7 from t1, bits 6-0 from t0; then bits 7-6 from t3 and
    // t2 over bits 5-0 from the first; then the same four bits again in the
    // low nibble.
    const uint8x16_t t01 = vsriq_n_u8(t1, t0, 1);
    const uint8x16_t t23 = vsriq_n_u8(t3, t2, 1);
    const uint8x16_t t0123 = vsriq_n_u8(t23, t01, 2);
    const uint8x16_t nibbles = vsriq_n_u8(t0123, t0123, 4);
    // Each 16-bit lane j shifted right by 4 and narrowed: the high nibble
    // of lane 2j (bytes 8j to 8j + 3) and the low nibble of lane 2j + 1
    // (bytes 8j + 4 to 8j + 7).
    const uint8x8_t packed = vshrn_n_u16(vreinterpretq_u16_u8(nibbles), 4);
    return vget_lane_u64(vreinterpret_u64_u8(packed), 0);
}

// A window loaded de-interleaved into four registers.
struct NeonBytes {
    uint8x16x4_t v; // lane i of part k: byte 4i + k

    // Return the bits of test applied to each part.
    template <class Test> SGFREFLOW_HOT std::uint64_t each(const Test& test) const
    {
        return bits(test(v.val[0]), test(v.val[1]), test(v.val[2]), test(v.val[3]));
    }

    SGFREFLOW_HOT std::uint64_t equal(unsigned char c) const
    {
        const uint8x16_t k = vdupq_n_u8(c);
        return each([&](uint8x16_t x) { return vceqq_u8(x, k); });
    }

    SGFREFLOW_HOT std::uint64_t white() const
    {
        const uint8x16_t space = vdupq_n_u8(' ');
        const uint8x16_t line_feed = vdupq_n_u8('\n');
        const uint8x16_t carriage_return = vdupq_n_u8('\r');
        return each([&](uint8x16_t x) {
            return vorrq_u8(vorrq_u8(vceqq_u8(x, space), vceqq_u8(x, line_feed)),
                            vceqq_u8(x, carriage_return));
        });
    }

    SGFREFLOW_HOT std::uint64_t upper() const
    {
        // "A" to "Z": below 26 once "A" is subtracted, as unsigned bytes.
        const uint8x16_t first = vdupq_n_u8('A');
        const uint8x16_t count = vdupq_n_u8(26);
        return each([&](uint8x16_t x) { return vcltq_u8(vsubq_u8(x, first), count); });
    }
};

SGFREFLOW_HOT ComparedClasses<NeonBytes> classify_neon(const unsigned char* p)
{
    return {{vld4q_u8(p)}};
}

// Copies the bytes of window that keep marks to dst, 16 bytes at a time,
// each half moved to the front by one lookup; up to 16 bytes past what is
// copied may be written.
SGFREFLOW_HOT unsigned char* copy_kept_by_lookups(unsigned char* dst, const unsigned char* window,
                                                  std::uint64_t keep)
{
    // Byte k of ends: the number of kept bytes among bytes 0 to 8k + 7.
    const uint8x8_t counts = vcnt_u8(vcreate_u8(keep));
    const std::uint64_t ends = vget_lane_u64(vreinterpret_u64_u8(counts), 0) * 0x0101010101010101u;
    // The high half's indices point 8 bytes further.
    const uint8x16_t high_half = vcombine_u8(vdup_n_u8(0), vdup_n_u8(8));
    std::uint64_t before = 0; // kept bytes before the piece
    for (unsigned at = 0; at < WINDOW; at += 16) {
        const uint8x16_t bytes = vld1q_u8(window + at);
        const uint64x1_t low = vcreate_u64(KEPT_SHUFFLES.of[(keep >> at) & 0xFFu]);
        const uint64x1_t high = vcreate_u64(KEPT_SHUFFLES.of[(keep >> (at + 8)) & 0xFFu]);
        const uint8x16_t indices =
            vorrq_u8(vreinterpretq_u8_u64(vcombine_u64(low, high)), high_half);
        const uint8x16_t moved = vqtbl1q_u8(bytes, indices);
        const std::uint64_t middle = (ends >> at) & 0xFFu;
        vst1q_u8(dst + before, moved);
        vst1_u8(dst + middle, vget_high_u8(moved));
        before = (ends >> (at + 8)) & 0xFFu;
    }
    return dst + before;
}

struct NeonKernel : KernelDefaults {
    static SGFREFLOW_HOT ComparedClasses<NeonBytes> classify(const unsigned char* p)
    {
        return classify_neon(p);
    }
    static SGFREFLOW_HOT unsigned char* copy_kept(unsigned char* dst, const unsigned char* window,
                                                  std::uint64_t keep)
    {
        return copy_kept_by_lookups(dst, window, keep);
    }
};

} // namespace

void reflow_chars_neon(ReflowRun* state, const unsigned char* data, std::size_t size)
{
    block_path<NeonKernel>(state, data, size);
}

#endif
