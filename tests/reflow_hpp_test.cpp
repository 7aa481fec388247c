// SPDX-License-Identifier: MIT
// sgfreflow::reflow of reflow.hpp: a whole record in one call gives what the
// engine gives it through the C interface, and the refused encodings and
// the limit 0 give an empty string, told apart by the name of the encoding.
#include <sgfreflow/reflow.hpp>

#include <gtest/gtest.h>

#include <string>
#include <string_view>

using namespace std::literals;

namespace {

// The engine's output through the C interface, piece by piece.
std::string engine_output(std::string_view record, std::int16_t limit)
{
    static ReflowState state;
    std::string out;
    reflow_start(&state, limit, ReflowOutput{sgfreflow::detail::append, &out});
    for (char c : record) {
        reflow_char(&state, static_cast<unsigned char>(c));
    }
    reflow_finish(&state);
    return out;
}

TEST(ReflowHpp, GivesTheEngineOutput)
{
    struct Case {
        std::string_view record;
        std::int16_t limit;
        std::string_view want;
    };
    const Case cases[] = {
        {"(;GM[1]FF[4]SZ[19] ;B[pd] ;W[dp]C[Nice move here and there])"sv, 20,
         "(;GM[1]FF[4]SZ[19]\n;B[pd];W[dp]C[Nice \nmove here and \nthere])"sv},
        {"(;B[aa];W[bb])"sv, -1, "(\n;B[aa]\n;W[bb])"sv},
        {""sv, 79, ""sv},
        // Zero bytes, and the first of a mark not followed by the rest.
        {"(;C[a\0b]\xFF)"sv, 79, "(;C[a\0b]\xFF)"sv},
        {"\xFF(;)"sv, 79, "\xFF(;)"sv},
    };
    for (const Case& c : cases) {
        const char* refused = "unset";
        EXPECT_EQ(sgfreflow::reflow(c.record, c.limit, &refused), c.want);
        EXPECT_EQ(refused, nullptr);
        EXPECT_EQ(sgfreflow::reflow(c.record, c.limit), c.want);
        EXPECT_EQ(engine_output(c.record, c.limit), c.want);
    }
    std::string line;
    for (int i = 0; i < 40; i++) {
        line += ";B[aa]";
    }
    EXPECT_EQ(sgfreflow::reflow(line), engine_output(line, DEFAULT_LINE_LIMIT));
    EXPECT_NE(sgfreflow::reflow(line), sgfreflow::reflow(line, 78));
}

TEST(ReflowHpp, RefusedEncodingsGiveNothingAndTheirName)
{
    struct Case {
        std::string_view record;
        const char* name;
    };
    const Case cases[] = {
        {"\xFF\xFE(\0;\0"sv, "UTF-16LE"},      {"\xFE\xFF\0(\0;"sv, "UTF-16BE"},
        {"\xFF\xFE\0\0(\0\0\0"sv, "UTF-32LE"}, {"\0\0\xFE\xFF\0\0\0("sv, "UTF-32BE"},
        {" \r\n\xFF\xFE"sv, "UTF-16LE"},
    };
    for (const Case& c : cases) {
        const char* refused = nullptr;
        EXPECT_EQ(sgfreflow::reflow(c.record, 20, &refused), "");
        ASSERT_NE(refused, nullptr);
        EXPECT_STREQ(refused, c.name);
        EXPECT_EQ(sgfreflow::reflow(c.record), "");
    }
}

TEST(ReflowHpp, LimitZeroGivesNothing)
{
    const char* refused = "unset";
    EXPECT_EQ(sgfreflow::reflow("(;B[aa])"sv, 0, &refused), "");
    EXPECT_EQ(refused, nullptr);
}

} // namespace
