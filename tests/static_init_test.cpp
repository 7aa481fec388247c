// SPDX-License-Identifier: MIT
// The engine used from a static initialiser, before main: a program may
// build a table at start-up from records it reflows, in whatever order its
// initialisers and the library's run. The engine must then choose its
// kernel by itself on first use and give the right output. Exits 1 on any
// failure.
#include <sgfreflow/reflow.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

namespace {

void append_to_string(void* context, const unsigned char* data, std::size_t size)
{
    static_cast<std::string*>(context)->append(reinterpret_cast<const char*>(data), size);
}

std::string reflow_at_start(const char* record, std::int16_t limit)
{
    std::string out;
    auto state = std::make_unique<ReflowState>();
    reflow_start(state.get(), limit, ReflowOutput{append_to_string, &out});
    reflow_chars(state.get(), reinterpret_cast<const unsigned char*>(record), std::strlen(record));
    reflow_finish(state.get());
    return out;
}

// Initialised before main, from this file's static initialiser, which the
// linker places before the library's.
const std::string TIDIED_AT_START =
    reflow_at_start("(;GM[1] FF[4]\n SZ[19] ;B[pd]\r\n;W[dp]C[Nice move here and there])", 20);
const char* const KERNEL_AT_START = reflow_kernel_name();

} // namespace

int main()
{
    const char* expected = "(;GM[1]FF[4]SZ[19]\n;B[pd];W[dp]C[Nice \nmove here and \nthere])";
    if (TIDIED_AT_START != expected) {
        std::printf("FAIL: reflowed before main:\n%s\nexpected:\n%s\n", TIDIED_AT_START.c_str(),
                    expected);
        return 1;
    }
    if (KERNEL_AT_START == nullptr || std::strcmp(KERNEL_AT_START, reflow_kernel_name()) != 0) {
        std::printf("FAIL: the kernel chosen before main is not the one in use\n");
        return 1;
    }
    std::printf("reflowed before main with the %s kernel\n", KERNEL_AT_START);
    return 0;
}
