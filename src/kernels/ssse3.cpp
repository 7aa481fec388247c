// SPDX-License-Identifier: MIT
// The block path with SSE2's classification and SSSE3's byte shuffles for
// the copy of the kept bytes, for processors before AVX2. Compiled with
// -mssse3 -mpopcnt; used only where the processor has both.
#include "shuffle_copy.h"
#include "sse2_classify.h"

namespace {

struct Ssse3Kernel : ShuffleCopyKernel {
    static SGFREFLOW_HOT WindowClasses classify(const unsigned char* p)
    {
        return classify_sse2(p);
    }
};

} // namespace

void reflow_chars_ssse3(ReflowState* state, const unsigned char* data, std::size_t size)
{
    block_path<Ssse3Kernel>(state, data, size);
}
