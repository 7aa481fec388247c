// SPDX-License-Identifier: MIT
// The reflow engine for C++ programs in one call: a whole record in, the
// tidy record out, with the library's checks (reflow_record) and its words
// for what it refuses as exceptions. Over the C interface of reflow.h,
// which stays there for input that comes in pieces.
#ifndef SGFREFLOW_REFLOW_HPP
#define SGFREFLOW_REFLOW_HPP

#include <sgfreflow/reflow.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>

namespace sgfreflow {

// A line limit of 0, which is none, or one outside -32768..32767
// ("Invalid limit").
class invalid_limit : public std::invalid_argument {
  public:
    invalid_limit()
        : std::invalid_argument(reflow_result_message(REFLOW_RESULT_INVALID_LIMIT, nullptr))
    {
    }
};

// A record in an encoding that reflowing would destroy, UTF-16 or UTF-32,
// known by its byte-order mark ("Unsupported encoding: UTF-16LE").
class unsupported_encoding : public std::runtime_error {
  public:
    // The refusal of the run in state.
    explicit unsupported_encoding(const ReflowState& state)
        : std::runtime_error(reflow_refused_message(&state)), encoding_(reflow_refused_name(&state))
    {
    }

    // The encoding's name: "UTF-16LE", "UTF-16BE", "UTF-32LE" or
    // "UTF-32BE".
    const char* encoding() const noexcept
    {
        return encoding_;
    }

  private:
    const char* encoding_; // static, the library's own
};

// Bytes that are no game record, with records_only ("Not a game record").
class not_a_record : public std::runtime_error {
  public:
    not_a_record() : std::runtime_error(reflow_result_message(REFLOW_RESULT_NOT_A_RECORD, nullptr))
    {
    }
};

// A record that ends inside a value, with records_only ("Cut short inside
// a value").
class cut_short : public std::runtime_error {
  public:
    cut_short() : std::runtime_error(reflow_result_message(REFLOW_RESULT_CUT_SHORT, nullptr))
    {
    }
};

// Tidy bytes that failed their second reading: a fault of the engine, and
// nothing to write.
class faulty_output : public std::logic_error {
  public:
    faulty_output() : std::logic_error(reflow_result_message(REFLOW_RESULT_FAULTY, nullptr))
    {
    }
};

// What tidy_record checks and keeps beyond the engine's bytes, as
// ReflowRecordOptions has it; the defaults are the sgfreflow program's.
struct record_options {
    bool keep_final_line_feed = false; // an input that ends with a line feed keeps one
    bool records_only = false;         // refuse what is no game record or is cut short
    bool verify = true;                // read the tidy bytes again before they count
};

namespace detail {

// The engine's output: appends each piece to the std::string in context.
inline void append(void* context, const unsigned char* data, std::size_t size)
{
    static_cast<std::string*>(context)->append(reinterpret_cast<const char*>(data), size);
}

// Replaces tidy with record tidied by reflow_record in the run in state;
// on any result but TIDIED and UNCHANGED, tidy is left empty.
inline ReflowResult tidy_into(ReflowState& state, std::string_view record, long limit,
                              record_options options, std::string& tidy)
{
    ReflowRecordOptions given;
    reflow_record_defaults(&given);
    given.limit = limit;
    given.keep_final_line_feed = options.keep_final_line_feed;
    given.records_only = options.records_only;
    given.verify = options.verify;
    tidy.clear();
    tidy.reserve(record.size() + record.size() / 16);
    ReflowResult result =
        reflow_record(&state, reinterpret_cast<const unsigned char*>(record.data()), record.size(),
                      &given, ReflowOutput{append, &tidy});
    if (result != REFLOW_RESULT_TIDIED && result != REFLOW_RESULT_UNCHANGED) {
        tidy.clear();
    }
    return result;
}

// Throws the exception of a refusal that state's run gave.
inline void throw_refusal(ReflowResult result, const ReflowState& state)
{
    switch (result) {
    case REFLOW_RESULT_TIDIED:
    case REFLOW_RESULT_UNCHANGED:
        return;
    case REFLOW_RESULT_INVALID_LIMIT:
        throw invalid_limit();
    case REFLOW_RESULT_REFUSED_ENCODING:
        throw unsupported_encoding(state);
    case REFLOW_RESULT_NOT_A_RECORD:
        throw not_a_record();
    case REFLOW_RESULT_CUT_SHORT:
        throw cut_short();
    default:
        throw faulty_output();
    }
}

} // namespace detail

// Returns record tidied at limit, as reflow_record tidies it: with the
// default options, the bytes that the sgfreflow program writes for it;
// with records_only and keep_final_line_feed, what sgfreflow-files writes.
// The tidy bytes are read again before they are returned. Throws
// invalid_limit, unsupported_encoding, not_a_record, cut_short or
// faulty_output for what it refuses.
inline std::string tidy_record(std::string_view record, long limit = SGFREFLOW_DEFAULT_LIMIT,
                               record_options options = {})
{
    // About 96 KiB: on the heap, not the stack; not value-initialised,
    // since reflow_record fills what the run reads.
    std::unique_ptr<ReflowState> state(new ReflowState);
    std::string tidy;
    detail::throw_refusal(detail::tidy_into(*state, record, limit, options, tidy), *state);
    return tidy;
}

// The engine's bytes for record at limit, reusing state and tidy, for a
// program that tidies many records: replaces tidy with record reflowed at
// limit, the bytes that the sgfreflow program writes for it (reflow_record
// with the default options but the second reading). Returns REFLOW_OK, or,
// with tidy empty, REFLOW_REFUSED (state then names the refused encoding:
// reflow_refused_name, reflow_refused_message) or REFLOW_INVALID_LIMIT for
// the limit 0.
inline ReflowStatus reflow_into(ReflowState& state, std::string_view record, std::int16_t limit,
                                std::string& tidy)
{
    record_options options;
    options.verify = false;
    ReflowResult result = detail::tidy_into(state, record, limit, options, tidy);
    if (result == REFLOW_RESULT_REFUSED_ENCODING) {
        return REFLOW_REFUSED;
    }
    return result == REFLOW_RESULT_INVALID_LIMIT ? REFLOW_INVALID_LIMIT : REFLOW_OK;
}

// Returns record reflowed at limit, the bytes that the sgfreflow program
// writes for it, as reflow_into makes them. Throws invalid_limit for a
// limit that the program refuses (0, or one outside -32768..32767) and
// unsupported_encoding for a record that it refuses.
inline std::string reflow(std::string_view record, long limit = SGFREFLOW_DEFAULT_LIMIT)
{
    if (!reflow_valid_limit(limit)) {
        throw invalid_limit();
    }
    // About 96 KiB: on the heap, not the stack; not value-initialised,
    // since reflow_record fills what the run reads.
    std::unique_ptr<ReflowState> state(new ReflowState);
    std::string tidy;
    if (reflow_into(*state, record, static_cast<std::int16_t>(limit), tidy) == REFLOW_REFUSED) {
        throw unsupported_encoding(*state);
    }
    return tidy;
}

// 2.0's form, as it was, to be removed in 3.0: a refused record gives an
// empty string and sets *refused_encoding to the encoding's name (else to
// nullptr); so does the limit 0, which is no line limit.
[[deprecated("use reflow(record, limit) or reflow_into")]] inline std::string
reflow(std::string_view record, std::int16_t limit, const char** refused_encoding)
{
    const char* refused = reflow_refused_encoding(
        reinterpret_cast<const unsigned char*>(record.data()), record.size(), true);
    if (refused_encoding != nullptr) {
        *refused_encoding = refused;
    }
    std::string tidy;
    if (refused == nullptr && limit != 0) {
        std::unique_ptr<ReflowState> state(new ReflowState);
        reflow_into(*state, record, limit, tidy);
    }
    return tidy;
}

// Returns whether tidy is a tidy form of record: record with the white
// space outside values removed and line feeds added only where a line may
// break, nothing else changed (reflow_verify). True for reflow(record, N)
// at any limit N; false for a record in a refused encoding.
inline bool verify(std::string_view record, std::string_view tidy)
{
    return reflow_verify(reinterpret_cast<const unsigned char*>(record.data()), record.size(),
                         reinterpret_cast<const unsigned char*>(tidy.data()), tidy.size());
}

} // namespace sgfreflow

#endif
