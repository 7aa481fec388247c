// SPDX-License-Identifier: MIT
// The block path with AVX2, for processors whose bit extraction (BMI2's
// pext) is slow or missing: the masks of the kept bytes are compressed
// stretch by stretch. Compiled with -mavx2 -mbmi -mpopcnt.
#include "avx2_shared.h"

namespace {

struct Kernel {
    static SGFREFLOW_HOT WindowClasses classify(const unsigned char* p)
    {
        return classify_avx2(p);
    }
    static SGFREFLOW_HOT std::uint64_t upper(const WindowClasses& w, const unsigned char* /*p*/,
                                             std::uint64_t at)
    {
        return w.upper & at;
    }
    static SGFREFLOW_HOT unsigned char* copy_kept(unsigned char* dst, const unsigned char* window,
                                                  std::uint64_t keep)
    {
        return copy_kept_avx2(dst, window, keep);
    }
    static SGFREFLOW_HOT KeptEvents compress(std::uint64_t keep, const Breaks& breaks,
                                             std::uint64_t line_ends)
    {
        return compress_by_stretches(keep, breaks, line_ends);
    }
};

} // namespace

void reflow_chars_avx2(ReflowState* state, const unsigned char* data, std::size_t size)
{
    block_path<Kernel>(state, data, size);
}
