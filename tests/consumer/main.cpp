// SPDX-License-Identifier: MIT

#include <sgfreflow/reflow.hpp>

#include <cstdio>
#include <string>
#include <string_view>

using namespace std::literals;

// Prints record reflowed at limit and a line feed, or why it is refused.
static void print_tidy(std::string_view record, long limit)
{
    if (!reflow_valid_limit(limit)) {
        std::printf("Invalid limit\n");
        return;
    }
    const char* refused = nullptr;
    std::string tidy = sgfreflow::reflow(record, static_cast<std::int16_t>(limit), &refused);
    if (refused != nullptr) {
        std::printf("Unsupported encoding: %s\n", refused);
    } else {
        std::printf("%s\n", tidy.c_str());
    }
}

int main()
{
    std::string record = "(;GM[1]FF[4]SZ[19] ;B[pd] ;W[dp]C[Nice move here and there])";
    print_tidy(record, 20);
    print_tidy(record, 0);
    print_tidy("\xFF\xFE(\0;\0"sv, 20); // UTF-16LE, with its byte-order mark
    return 0;
}
