// SPDX-License-Identifier: MIT
// reflow_record, the whole-record call: the table of edge cases that every
// front end runs, the options as callers built against other versions of
// the header give them, and the contract of a run that reflow_record and
// the streaming calls share.
#include "record_cases.h"
#include <sgfreflow/reflow.h>

#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <memory>
#include <string>

namespace {

// Feeds records held in memory to the C interface and compares result codes, messages and
// collected output with what is expected. Output comes back through a write function and a context
// pointer, here a std::string that grows with each piece, so a test that reuses a string clears it
// first. The RecordTest cases hand a state straight to reflow_record, while the RunContract cases
// drive a state themselves: reflow_start, then characters, then reflow_finish. In both, the state
// carries what a refusal leaves behind, such as the encoding's name, from one call to the next.
void append(void* context, const unsigned char* data, std::size_t size)
{
    // The context must be the address of a std::string. The length comes from size and not from a
    // terminator, so zero bytes in a record are kept.
    static_cast<std::string*>(context)->append(reinterpret_cast<const char*>(data), size);
}

// The pointer is good only while text lives. Calls such as bytes("(;B[aa])") make a temporary
// string, which lasts until the end of the full expression and so through the engine call; storing
// the result in a variable first would leave it dangling.
const unsigned char* bytes(const std::string& text)
{
    return reinterpret_cast<const unsigned char*>(text.data());
}

// The options of a case of the table.
ReflowRecordOptions case_options(const RecordCase& c)
{
    ReflowRecordOptions options;
    // Must come before the assignments below: it fills in size, without which the options are
    // refused, and the default limit that a row with "none" keeps.
    reflow_record_defaults(&options);
    if (c.limit != "none") {
        options.limit = reflow_parse_limit(c.limit.c_str());
    }
    options.keep_final_line_feed = c.keep_final_line_feed;
    options.records_only = c.records_only;
    return options;
}

std::string describe(const RecordCase& c)
{
    return "record_cases.tsv:" + std::to_string(c.line) + " " + c.name + ": input " +
           record_cases_escape(c.input);
}

class RecordTest : public ::testing::Test {
  protected:
    // Google Test builds a new fixture for each test, but the rows within a test share this state,
    // so a row also checks that nothing of the run before it leaks in.
    std::unique_ptr<ReflowState> state{new ReflowState};
};

TEST_F(RecordTest, EveryRowOfTheTableGivesItsResultOutputStatusAndMessage)
{
    for (const RecordCase& c : record_cases_read(SGFREFLOW_TEST_RECORD_CASES)) {
        SCOPED_TRACE(describe(c));
        ReflowRecordOptions options = case_options(c);
        std::string output;
        ReflowResult result = reflow_record(state.get(), bytes(c.input), c.input.size(), &options,
                                            ReflowOutput{append, &output});
        // An assertion that ends the test, because the next line compares the name as text and
        // must not be given a null pointer.
        ASSERT_NE(reflow_result_name(result), nullptr);
        EXPECT_EQ(reflow_result_name(result), c.result);
        EXPECT_EQ(reflow_result_status(result), c.status);
        // The state goes along so that the message can name a refused encoding. The table writes
        // "-" where there is no message.
        const char* message = reflow_result_message(result, state.get());
        EXPECT_EQ(message == nullptr ? "-" : message, c.message);
        if (result == REFLOW_RESULT_TIDIED || result == REFLOW_RESULT_UNCHANGED) {
            EXPECT_EQ(record_cases_escape(output), record_cases_escape(c.output));
        }
        if (result == REFLOW_RESULT_UNCHANGED) {
            // Checked against the input itself, apart from the table's output column: "unchanged"
            // promises the same bytes.
            EXPECT_EQ(output, c.input);
        }
        // The result alone, as a check asks for it, is the same.
        EXPECT_EQ(reflow_record(state.get(), bytes(c.input), c.input.size(), &options,
                                ReflowOutput{nullptr, nullptr}),
                  result);
    }
}

TEST_F(RecordTest, RefusalsBeforeTheRunWriteNothing)
{
    // Each is decided before the engine runs: the limit, the encoding, the
    // first bytes.
    struct Case {
        const char* input;
        // Given by hand because the UTF-16 row holds zero bytes: it is 6 bytes long, but strlen
        // would stop after 3.
        std::size_t size;
        long limit;
        ReflowResult result;
    } cases[] = {
        {"(;B[aa])", 8, 0, REFLOW_RESULT_INVALID_LIMIT},
        {"(;B[aa])", 8, 32768, REFLOW_RESULT_INVALID_LIMIT},
        {"\xFF\xFE(\0;\0", 6, 79, REFLOW_RESULT_REFUSED_ENCODING},
        {"Game (;B[aa])", 13, 79, REFLOW_RESULT_NOT_A_RECORD},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.input);
        ReflowRecordOptions options;
        reflow_record_defaults(&options);
        options.limit = c.limit;
        // Off by default, and needed for the last row, where text stands before the parenthesis.
        options.records_only = true;
        std::string output;
        EXPECT_EQ(reflow_record(state.get(), reinterpret_cast<const unsigned char*>(c.input),
                                c.size, &options, ReflowOutput{append, &output}),
                  c.result);
        EXPECT_EQ(output, "");
    }
}

TEST_F(RecordTest, NoOptionsAreTheDefaultsWhichAreTheProgramsBytes)
{
    std::string record = "(;GM[1] ;B[pd])\n";
    std::string output;
    EXPECT_EQ(reflow_record(state.get(), bytes(record), record.size(), nullptr,
                            ReflowOutput{append, &output}),
              REFLOW_RESULT_TIDIED);
    // The space between the nodes and the final line feed are dropped, 16 bytes becoming 14, which
    // is why the result is "tidied".
    EXPECT_EQ(output, "(;GM[1];B[pd])");

    ReflowRecordOptions options;
    reflow_record_defaults(&options);
    EXPECT_EQ(options.size, sizeof options);
    EXPECT_EQ(options.limit, SGFREFLOW_DEFAULT_LIMIT);
    EXPECT_FALSE(options.keep_final_line_feed);
    EXPECT_FALSE(options.records_only);
    EXPECT_TRUE(options.verify);
}

// The options as a caller built against a header whose struct ended
// after the limit has them: the fields it does not know take their
// defaults, whatever lies in memory behind its struct.
struct FirstOptions {
    // The two fields must match the start of ReflowRecordOptions in type and order, since the test
    // below casts one to the other.
    std::size_t size;
    long limit;
};

TEST_F(RecordTest, ACallerBuiltWithASmallerStructStillWorks)
{
    struct {
        FirstOptions options;
        unsigned char after[16];
    } caller;
    caller.options = FirstOptions{sizeof(FirstOptions), 20};
    // Bytes of 0xFF would read as a flag that is set, so a library that looked past the caller's
    // size would keep the final line feed and fail the comparison below.
    std::memset(caller.after, 0xFF, sizeof caller.after);
    std::string record = "(;GM[1]FF[4]SZ[19];B[pd];W[dp]C[Nice move])\n";
    std::string output;
    ReflowResult result =
        reflow_record(state.get(), bytes(record), record.size(),
                      reinterpret_cast<const ReflowRecordOptions*>(&caller.options),
                      ReflowOutput{append, &output});
    EXPECT_EQ(result, REFLOW_RESULT_TIDIED);
    // At 20, and without the final line feed: keep_final_line_feed's
    // default, not the bytes behind the caller's struct.
    EXPECT_EQ(output, "(;GM[1]FF[4]SZ[19]\n;B[pd];W[dp]C[Nice \nmove])");
}

TEST_F(RecordTest, OptionsOfASizeThisLibraryCannotReadAreRefused)
{
    struct {
        ReflowRecordOptions options;
        // Real memory behind the known fields, so that the largest size tried below is a true one.
        unsigned char newer[8];
    } caller = {};
    reflow_record_defaults(&caller.options);
    std::string record = "(;B[aa])";
    // One size larger than the struct the library knows, and two too small to hold even the size
    // field. A smaller size that ends after the limit is accepted, as the test above shows.
    for (std::size_t size : {sizeof caller, std::size_t{0}, std::size_t{1}}) {
        SCOPED_TRACE(size);
        caller.options.size = size;
        std::string output;
        ReflowResult result = reflow_record(state.get(), bytes(record), record.size(),
                                            &caller.options, ReflowOutput{append, &output});
        EXPECT_EQ(result, REFLOW_RESULT_INVALID_OPTIONS);
        EXPECT_EQ(reflow_result_status(result), 2);
        EXPECT_EQ(output, "");
    }
}

TEST_F(RecordTest, EveryResultHasANameAStatusAndItsWords)
{
    // Relies on the results being consecutive, with these two first and last; one added after the
    // last needs a new bound here.
    for (int r = REFLOW_RESULT_TIDIED; r <= REFLOW_RESULT_INPUT_IS_OUTPUT; r++) {
        ReflowResult result = static_cast<ReflowResult>(r);
        SCOPED_TRACE(r);
        ASSERT_NE(reflow_result_name(result), nullptr);
        bool done = result == REFLOW_RESULT_TIDIED || result == REFLOW_RESULT_UNCHANGED;
        EXPECT_EQ(reflow_result_message(result, nullptr) == nullptr, done);
        EXPECT_EQ(reflow_result_status(result) == 0, done);
    }
    // 12 has to stay outside the enum for this to hold.
    EXPECT_EQ(reflow_result_name(static_cast<ReflowResult>(12)), nullptr);
    EXPECT_STREQ(reflow_result_message(REFLOW_RESULT_ARGUMENTS, nullptr),
                 "Wrong number of arguments.");
    EXPECT_STREQ(reflow_result_message(REFLOW_RESULT_READ_ERROR, nullptr), "Read error: ");
    EXPECT_STREQ(reflow_result_message(REFLOW_RESULT_WRITE_ERROR, nullptr), "Write error: ");
    EXPECT_STREQ(reflow_result_message(REFLOW_RESULT_INPUT_IS_OUTPUT, nullptr),
                 "Input file is output file");
    // Without the run that refused it, the encoding is not named.
    EXPECT_STREQ(reflow_result_message(REFLOW_RESULT_REFUSED_ENCODING, nullptr),
                 "Unsupported encoding");
}

TEST(ParseLimit, TheArgumentsTextGivesItsNumber)
{
    struct Case {
        const char* text;
        // The number read, kept even when out of range: "32768" gives 32768, and it is
        // reflow_valid_limit that refuses it. Text without a number gives 0, which is no valid
        // limit either, so it needs no error of its own. 65615 is 65536 + 79 and would pass as 79
        // if cut to 16 bits.
        long value;
        bool valid;
    } cases[] = {
        {"20", 20, true},
        {" 20", 20, true},
        {"+20", 20, true},
        {"20abc", 20, true},
        {"\t\n\v\f\r-3", -3, true},
        {"0", 0, false},
        {"-0", 0, false},
        {"abc", 0, false},
        {"x20", 0, false},
        {"0x10", 0, false},
        {"", 0, false},
        {"+-1", 0, false},
        {"- 1", 0, false},
        {"32767", 32767, true},
        {"-32768", -32768, true},
        {"32768", 32768, false},
        {"-32769", -32769, false},
        {"65615", 65615, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(reflow_parse_limit(c.text), c.value);
        EXPECT_EQ(reflow_valid_limit(reflow_parse_limit(c.text)), c.valid);
    }
    // Any number of digits stays out of range, never wrapping into it.
    std::string digits = "1" + std::string(400, '0') + "79";
    // The number is 10 to the power 402, plus 79. Arithmetic that wrapped at 16, 32 or 64 bits
    // would leave exactly 79, a valid limit, and with the minus sign -79.
    EXPECT_FALSE(reflow_valid_limit(reflow_parse_limit(digits.c_str())));
    EXPECT_FALSE(reflow_valid_limit(reflow_parse_limit(("-" + digits).c_str())));
}

TEST(RunContract, ACallAfterTheEndIsRefusedAndWritesNothing)
{
    std::unique_ptr<ReflowState> state(new ReflowState);
    std::string output;
    ASSERT_EQ(reflow_start(state.get(), 79, ReflowOutput{append, &output}), REFLOW_OK);
    EXPECT_EQ(reflow_chars(state.get(), bytes("(;B[aa] )"), 9), REFLOW_OK);
    EXPECT_EQ(reflow_finish(state.get()), REFLOW_OK);
    // Compared only after reflow_finish, since the engine may hold back part of a line until then.
    EXPECT_EQ(output, "(;B[aa])");
    EXPECT_EQ(reflow_chars(state.get(), bytes("(;W[bb])"), 8), REFLOW_FINISHED);
    EXPECT_EQ(reflow_char(state.get(), '('), REFLOW_FINISHED);
    EXPECT_EQ(reflow_finish(state.get()), REFLOW_FINISHED);
    EXPECT_EQ(output, "(;B[aa])");
    // reflow_start makes it a run again.
    output.clear();
    ASSERT_EQ(reflow_start(state.get(), 79, ReflowOutput{append, &output}), REFLOW_OK);
    EXPECT_EQ(reflow_chars(state.get(), bytes("(;W[bb])"), 8), REFLOW_OK);
    EXPECT_EQ(reflow_finish(state.get()), REFLOW_OK);
    EXPECT_EQ(output, "(;W[bb])");
}

TEST(RunContract, ARefusedRunRefusesAgainAfterItsEnd)
{
    std::unique_ptr<ReflowState> state(new ReflowState);
    std::string output;
    reflow_start(state.get(), 79, ReflowOutput{append, &output});
    // Built in pieces because a zero byte would end a plain literal; the four bytes are FE FF 00
    // 28.
    const std::string utf16 = std::string("\xFE\xFF", 2) + std::string(1, '\0') + "(";
    EXPECT_EQ(reflow_chars(state.get(), bytes(utf16), utf16.size()), REFLOW_REFUSED);
    EXPECT_EQ(reflow_finish(state.get()), REFLOW_REFUSED);
    EXPECT_EQ(reflow_chars(state.get(), bytes("(;B[aa])"), 8), REFLOW_REFUSED);
    // Still the refusal and not REFLOW_FINISHED, unlike a run that ended well, so a caller that
    // looks only at the last call learns of it.
    EXPECT_EQ(reflow_finish(state.get()), REFLOW_REFUSED);
    EXPECT_STREQ(reflow_refused_name(state.get()), "UTF-16BE");
    EXPECT_EQ(output, "");
}

TEST(RunContract, TheLimitZeroIsRefusedByTheRun)
{
    std::unique_ptr<ReflowState> state(new ReflowState);
    std::string output;
    EXPECT_EQ(reflow_start(state.get(), 0, ReflowOutput{append, &output}), REFLOW_INVALID_LIMIT);
    // The state remembers the bad limit, so a caller that ignored what reflow_start returned gets
    // the same answer from each later call.
    EXPECT_EQ(reflow_chars(state.get(), bytes("(;B[aa])"), 8), REFLOW_INVALID_LIMIT);
    EXPECT_EQ(reflow_char(state.get(), ';'), REFLOW_INVALID_LIMIT);
    EXPECT_EQ(reflow_finish(state.get()), REFLOW_INVALID_LIMIT);
    EXPECT_EQ(output, "");
}

} // namespace
