// SPDX-License-Identifier: MIT
// The reflow engine for C++ programs in one call: a whole record in, the
// tidy record out, with the checks that the command line makes and its
// words for what it refuses. Over the C interface of reflow.h, which stays
// there for input that comes in pieces.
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
    invalid_limit() : std::invalid_argument("Invalid limit")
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

namespace detail {

// The engine's output: appends each piece to the std::string in context.
inline void append(void* context, const unsigned char* data, std::size_t size)
{
    static_cast<std::string*>(context)->append(reinterpret_cast<const char*>(data), size);
}

} // namespace detail

// Replaces tidy with record reflowed at limit (never 0) by the run in
// state, which it starts anew; a program that tidies many records reuses
// one state and one string. Returns REFLOW_OK, or REFLOW_REFUSED with tidy
// empty, when state then names the refused encoding (reflow_refused_name,
// reflow_refused_message).
inline ReflowStatus reflow_into(ReflowState& state, std::string_view record, std::int16_t limit,
                                std::string& tidy)
{
    tidy.clear();
    const auto* data = reinterpret_cast<const unsigned char*>(record.data());
    tidy.reserve(record.size() + record.size() / 16);
    reflow_start(&state, limit, ReflowOutput{detail::append, &tidy});
    if (reflow_chars(&state, data, record.size()) == REFLOW_REFUSED ||
        reflow_finish(&state) == REFLOW_REFUSED) {
        return REFLOW_REFUSED;
    }
    return REFLOW_OK;
}

// Returns record reflowed at limit, the bytes that the sgfreflow program
// writes for it. Throws invalid_limit for a limit that the program
// refuses (0, or one outside -32768..32767) and unsupported_encoding for a
// record that it refuses.
inline std::string reflow(std::string_view record, long limit = SGFREFLOW_DEFAULT_LIMIT)
{
    if (!reflow_valid_limit(limit)) {
        throw invalid_limit();
    }
    // About 96 KiB: on the heap, not the stack; not value-initialised,
    // since reflow_start fills what the run reads.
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
