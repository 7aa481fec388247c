// SPDX-License-Identifier: MIT
// A C++ program of the 2.1 interface: what is refused is thrown, with the
// program's words.
#include <sgfreflow/reflow.hpp>

#include <cstdio>
#include <string>
#include <string_view>

using namespace std::literals;

// Prints record reflowed at limit and a line feed, or why it is refused.
static void print_tidy(std::string_view record, std::int16_t limit)
{
    try {
        std::string tidy = sgfreflow::reflow(record, limit);
        std::printf("%s\n", tidy.c_str());
    } catch (const sgfreflow::invalid_limit& error) {
        std::printf("%s\n", error.what());
    } catch (const sgfreflow::unsupported_encoding& error) {
        std::printf("%s\n", error.what()); // error.encoding() is "UTF-16LE"
    }
}

int main()
{
    std::string record = "(;GM[1]FF[4]SZ[19] ;B[pd] ;W[dp]C[Nice move here and there])";
    print_tidy(record, 20);
    print_tidy(record, 0);
    print_tidy("\xFF\xFE(\0;\0"sv, 20); // UTF-16LE, with its byte-order mark
    std::printf("sgfreflow %s\n", reflow_version());
    return 0;
}
