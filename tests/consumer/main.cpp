// SPDX-License-Identifier: MIT

#include <sgfreflow/reflow.h>

#include <cstdio>
#include <string>

// The engine's output: appends each piece to the std::string in context.
static void append(void* context, const unsigned char* data, std::size_t size)
{
    static_cast<std::string*>(context)->append(reinterpret_cast<const char*>(data), size);
}

int main()
{
    const std::string record = "(;GM[1]FF[4]SZ[19] ;B[pd] ;W[dp]C[Nice move here and there])";
    std::string tidy;
    static ReflowState state; // about 96 KiB: static, not on the stack
    reflow_start(&state, 20, ReflowOutput{append, &tidy});
    reflow_chars(&state, reinterpret_cast<const unsigned char*>(record.data()), record.size());
    reflow_finish(&state);
    std::printf("%s\n", tidy.c_str());
    return 0;
}
