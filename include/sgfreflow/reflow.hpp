// SPDX-License-Identifier: MIT
// The reflow engine for C++ programs in one call: a whole record in, the
// tidy record out, with the checks that the command line makes. Over the C
// interface of reflow.h, which stays there for input that comes in pieces.
#ifndef SGFREFLOW_REFLOW_HPP
#define SGFREFLOW_REFLOW_HPP

#include <sgfreflow/reflow.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace sgfreflow {

namespace detail {

// The engine's output: appends each piece to the std::string in context.
inline void append(void* context, const unsigned char* data, std::size_t size)
{
    static_cast<std::string*>(context)->append(reinterpret_cast<const char*>(data), size);
}

} // namespace detail

// Returns record reflowed at limit, the bytes that the sgfreflow program
// writes for it. A record in an encoding that the program refuses (UTF-16
// or UTF-32, known by its byte-order mark) gives an empty string, as does a
// limit of 0, which is no line limit (reflow_valid_limit checks a limit
// given by a user); *refused_encoding is set to the refused encoding's name
// ("UTF-16LE", "UTF-16BE", "UTF-32LE" or "UTF-32BE"), or to nullptr when
// the record was not refused.
inline std::string reflow(std::string_view record, std::int16_t limit,
                          const char** refused_encoding)
{
    const auto* data = reinterpret_cast<const unsigned char*>(record.data());
    const char* refused = reflow_refused_encoding(data, record.size(), true);
    if (refused_encoding != nullptr) {
        *refused_encoding = refused;
    }
    std::string tidy;
    if (refused != nullptr || limit == 0) {
        return tidy;
    }
    tidy.reserve(record.size() + record.size() / 16);
    // About 96 KiB: on the heap, not the stack; not value-initialised,
    // since reflow_start fills what the run reads.
    std::unique_ptr<ReflowState> state(new ReflowState);
    reflow_start(state.get(), limit, ReflowOutput{detail::append, &tidy});
    reflow_chars(state.get(), data, record.size());
    reflow_finish(state.get());
    return tidy;
}

// The same, where a refused record need not be told from an empty one.
inline std::string reflow(std::string_view record, std::int16_t limit = DEFAULT_LINE_LIMIT)
{
    return reflow(record, limit, nullptr);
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
