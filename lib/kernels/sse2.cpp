// SPDX-License-Identifier: MIT
// The block path with SSE2 alone, which every x86-64 processor has; the
// kept bytes are copied stretch by stretch.
#include "reflow_internal.h"

#if defined(SGFREFLOW_KERNEL_SSE2)
#include "sse2_classify.h"

namespace {

struct Sse2Kernel : KernelDefaults {
    static SGFREFLOW_HOT ComparedClasses<Sse2Bytes> classify(const unsigned char* p)
    {
        return classify_sse2(p);
    }
};

} // namespace

void reflow_chars_sse2(ReflowRun* state, const unsigned char* data, std::size_t size)
{
    block_path<Sse2Kernel>(state, data, size);
}
#endif
