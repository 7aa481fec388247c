// SPDX-License-Identifier: MIT
// The block path with SSE2's classification and SSSE3's byte shuffles for
// the copy of the kept bytes, for processors before AVX2. Compiled for
// SSSE3 and popcnt; used only where the processor has both.
#include "reflow_internal.h"

#if defined(SGFREFLOW_KERNEL_SSE2)
#include <cstdint>
#include <cstring>
#include <immintrin.h>

#include "target.h"

#define SGFREFLOW_TARGET_POPCNT 1
SGFREFLOW_TARGET_BEGIN("ssse3,popcnt")

#include "shuffle_copy.h"
#include "sse2_classify.h"

namespace {

struct Ssse3Kernel : ShuffleCopyKernel {
    static SGFREFLOW_HOT ComparedClasses<Sse2Bytes> classify(const unsigned char* p)
    {
        return classify_sse2(p);
    }
};

} // namespace

void reflow_chars_ssse3(ReflowRun* state, const unsigned char* data, std::size_t size)
{
    block_path<Ssse3Kernel>(state, data, size);
}

SGFREFLOW_TARGET_END
#endif
