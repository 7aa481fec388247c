// SPDX-License-Identifier: MIT
// sgfreflow::reflow of reflow.hpp: a whole record in one call gives what the
// engine gives it through the C interface; the limit 0 and the refused
// encodings are exceptions with the command line's words; reflow_into does
// the same with a state and a string reused; 2.0's form still works;
// tidy_record answers every row of the table of whole-record cases.
#include "record_cases.h"
#include <sgfreflow/reflow.hpp>

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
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
    auto state = std::make_unique<ReflowState>();
    std::string tidy = "left over";
    for (const Case& c : cases) {
        EXPECT_EQ(sgfreflow::reflow(c.record, c.limit), c.want);
        EXPECT_EQ(engine_output(c.record, c.limit), c.want);
        EXPECT_EQ(sgfreflow::reflow_into(*state, c.record, c.limit, tidy), REFLOW_OK);
        EXPECT_EQ(tidy, c.want);
    }
    std::string line;
    for (int i = 0; i < 40; i++) {
        line += ";B[aa]";
    }
    EXPECT_EQ(sgfreflow::reflow(line), engine_output(line, SGFREFLOW_DEFAULT_LIMIT));
    EXPECT_NE(sgfreflow::reflow(line), sgfreflow::reflow(line, 78));
}

TEST(ReflowHpp, RefusedEncodingsThrowWithTheirName)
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
    auto state = std::make_unique<ReflowState>();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string message = std::string("Unsupported encoding: ") + c.name;
        try {
            sgfreflow::reflow(c.record, 20);
            ADD_FAILURE() << "no exception";
        } catch (const sgfreflow::unsupported_encoding& e) {
            EXPECT_STREQ(e.encoding(), c.name);
            EXPECT_EQ(e.what(), message);
        }
        // As a std::runtime_error, for a program that catches only those.
        EXPECT_THROW(sgfreflow::reflow(c.record), std::runtime_error);
        std::string tidy = "left over";
        EXPECT_EQ(sgfreflow::reflow_into(*state, c.record, 20, tidy), REFLOW_REFUSED);
        EXPECT_EQ(tidy, "");
        EXPECT_STREQ(reflow_refused_name(state.get()), c.name);
        EXPECT_EQ(reflow_refused_message(state.get()), message);
    }
}

TEST(ReflowHpp, LimitZeroThrows)
{
    try {
        sgfreflow::reflow("(;B[aa])"sv, 0);
        ADD_FAILURE() << "no exception";
    } catch (const sgfreflow::invalid_limit& e) {
        EXPECT_STREQ(e.what(), "Invalid limit");
    }
    // As a std::invalid_argument, and before the encoding is looked at.
    EXPECT_THROW(sgfreflow::reflow("\xFF\xFE(\0"sv, 0), std::invalid_argument);
    // A limit that the program refuses is refused, not wrapped into range.
    for (long limit : {32768L, -32769L, 40000L, 65615L}) {
        EXPECT_THROW(sgfreflow::reflow("(;B[aa])"sv, limit), sgfreflow::invalid_limit) << limit;
    }
    EXPECT_EQ(sgfreflow::reflow("(; B[aa])"sv, 32767L), "(;B[aa])");
    EXPECT_EQ(sgfreflow::reflow("(; B[aa])"sv, -32768L), "(\n;B[aa])");
}

// 2.0's form, as it was: a refused record and the limit 0 give an empty
// string, told apart by the encoding's name.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
TEST(ReflowHpp, TwoPointZeroFormStillWorks)
{
    const char* refused = "unset";
    EXPECT_EQ(sgfreflow::reflow("(;B[aa] ;W[bb])"sv, 5, &refused), "(\n;B[aa]\n;W[bb])");
    EXPECT_EQ(refused, nullptr);
    EXPECT_EQ(sgfreflow::reflow("\xFE\xFF\0(\0;"sv, 20, &refused), "");
    EXPECT_STREQ(refused, "UTF-16BE");
    EXPECT_EQ(sgfreflow::reflow("\xFE\xFF\0(\0;"sv, 20, nullptr), "");
    refused = "unset";
    EXPECT_EQ(sgfreflow::reflow("(;B[aa])"sv, 0, &refused), "");
    EXPECT_EQ(refused, nullptr);
}
#pragma GCC diagnostic pop

// The table of whole-record cases: tidy_record returns the output or
// throws the exception of the refusal, with the library's words.
TEST(ReflowHpp, TidyRecordAnswersEveryRowOfTheTable)
{
    for (const RecordCase& c : record_cases_read(SGFREFLOW_TEST_RECORD_CASES)) {
        SCOPED_TRACE("record_cases.tsv:" + std::to_string(c.line) + " " + c.name);
        long limit =
            c.limit == "none" ? SGFREFLOW_DEFAULT_LIMIT : reflow_parse_limit(c.limit.c_str());
        sgfreflow::record_options options;
        options.keep_final_line_feed = c.keep_final_line_feed;
        options.records_only = c.records_only;
        std::string result = "tidied";
        std::string message = "-";
        std::string output;
        try {
            output = sgfreflow::tidy_record(c.input, limit, options);
            if (output == c.input) {
                result = "unchanged";
            }
        } catch (const sgfreflow::invalid_limit& e) {
            result = "invalid-limit";
            message = e.what();
        } catch (const sgfreflow::unsupported_encoding& e) {
            result = "refused-encoding";
            message = e.what();
        } catch (const sgfreflow::not_a_record& e) {
            result = "not-a-record";
            message = e.what();
        } catch (const sgfreflow::cut_short& e) {
            result = "cut-short";
            message = e.what();
        }
        EXPECT_EQ(result, c.result);
        EXPECT_EQ(message, c.message);
        EXPECT_EQ(record_cases_escape(output), record_cases_escape(c.output));
    }
}

} // namespace
