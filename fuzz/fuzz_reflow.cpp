// SPDX-License-Identifier: MIT
// Fuzz target for the reflow engine. An input is a 6-byte header and a
// record:
//
//   byte 0      the kind of limit: 0 negative, 1 small, 2 the default,
//               3 large (taken modulo 4)
//   bytes 1, 2  a 16-bit number that picks the limit within its kind
//   bytes 3-5   the sizes of the blocks handed to reflow_chars, used in turn
//               (0 hands over all that is left)
//   the rest    the record
//
// Missing header bytes count as 0. The record is run through the engine
// one byte at a time with reflow_char, and in blocks with reflow_chars on
// each kernel of the engine's list that runs here, and the target aborts
// unless all outputs are the same, equal the rules' model, keep every byte
// the rules keep, are stable (the output reflowed again is the output, and
// is not refused for its encoding when the record was not), and the engine
// never held more bytes than the limit allows; and unless the record is
// refused for its encoding, the second reading (reflow_verify) passes each
// output and refuses the output with one byte changed.
//
// Built with libFuzzer this is the fuzz target; built without it, the main
// below replays saved inputs: every file named on the command line, and
// every file in every folder named there.
#include "reflow_internal.h"
#include "reflow_model.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

namespace {

constexpr std::size_t HEADER_SIZE = 6;

struct Input {
    std::int16_t limit;
    std::size_t blocks[3];
    std::string record;
};

// Splits a fuzz input into the limit, the block sizes and the record.
Input decode(const std::uint8_t* data, std::size_t size)
{
    std::uint8_t header[HEADER_SIZE] = {};
    std::memcpy(header, data, size < HEADER_SIZE ? size : HEADER_SIZE);
    long number = header[1] << 8 | header[2];
    Input in;
    switch (header[0] % 4) {
    case 0:
        in.limit = static_cast<std::int16_t>(-1 - number % 32768);
        break;
    case 1:
        in.limit = static_cast<std::int16_t>(1 + number % 40);
        break;
    case 2:
        in.limit = SGFREFLOW_DEFAULT_LIMIT;
        break;
    default:
        in.limit = static_cast<std::int16_t>(1 + number % 32767);
        break;
    }
    for (std::size_t i = 0; i < 3; i++) {
        in.blocks[i] = header[3 + i];
    }
    if (size > HEADER_SIZE) {
        in.record.assign(reinterpret_cast<const char*>(data) + HEADER_SIZE, size - HEADER_SIZE);
    }
    return in;
}

[[noreturn]] void fail(const Input& in, const char* what)
{
    std::fprintf(stderr, "fuzz_reflow: limit %d, record of %zu bytes: %s\n", in.limit,
                 in.record.size(), what);
    std::abort();
}

// Aborts if the engine holds more bytes than the limit allows.
void check_held(const Input& in, ReflowState* state)
{
    std::int32_t held = reflow_run(state)->held_len;
    if (held < 0 || held > held_bound(in.limit)) {
        fail(in, "the engine holds too many bytes");
    }
}

// What a run gave: its output, whether it refused the record, and whether
// the record ended inside a value.
struct Run {
    std::string out;
    bool refused;
    bool ended_in_value;
};

bool operator!=(const Run& a, const Run& b)
{
    return a.out != b.out || a.refused != b.refused || a.ended_in_value != b.ended_in_value;
}

// Aborts unless status is what the run says of itself: a run that has
// refused the record answers so to every later call.
void check_status(const Input& in, ReflowState* state, ReflowStatus status, bool* refused)
{
    bool now = status == REFLOW_REFUSED;
    if (now != (reflow_refused_name(state) != nullptr) || (*refused && !now)) {
        fail(in, "the engine's answers on the encoding disagree");
    }
    *refused = now;
}

// Runs the record through a fresh engine, one byte at a time when by_blocks
// is false, and returns what it gave. The state starts out filled with
// junk, so that a field reflow_start leaves unset shows.
Run run_engine(const Input& in, bool by_blocks)
{
    Run run{std::string(), false, false};
    std::string& out = run.out;
    auto state = std::make_unique<ReflowState>();
    std::memset(static_cast<void*>(state.get()), 0xa5, sizeof(ReflowState));
    reflow_start(state.get(), in.limit, ReflowOutput{append_to_string, &out});
    const auto* data = reinterpret_cast<const unsigned char*>(in.record.data());
    std::size_t size = in.record.size();
    std::size_t at = 0;
    std::size_t block = 0;
    while (at < size) {
        std::size_t n = 1;
        if (by_blocks) {
            n = in.blocks[block++ % 3];
            if (n == 0 || n > size - at) {
                n = size - at;
            }
            check_status(in, state.get(), reflow_chars(state.get(), data + at, n), &run.refused);
        } else {
            check_status(in, state.get(), reflow_char(state.get(), data[at]), &run.refused);
        }
        at += n;
        check_held(in, state.get());
    }
    check_status(in, state.get(), reflow_finish(state.get()), &run.refused);
    check_held(in, state.get());
    run.ended_in_value = reflow_ended_in_value(state.get());
    return run;
}

} // namespace

// Return whether the whole of text is refused for its encoding.
bool refused(const std::string& text)
{
    return reflow_refused_encoding(reinterpret_cast<const unsigned char*>(text.data()), text.size(),
                                   true) != nullptr;
}

namespace {

// Return whether the second reading takes output for a tidy form of the
// record.
bool verified(const Input& in, const std::string& output)
{
    return reflow_verify(reinterpret_cast<const unsigned char*>(in.record.data()), in.record.size(),
                         reinterpret_cast<const unsigned char*>(output.data()), output.size());
}

// Return text with one byte other than a line feed, the first at or after
// index at (wrapping round), changed to another byte that is not a line
// feed either; text itself when it holds only line feeds.
std::string with_one_byte_changed(std::string text, std::size_t at)
{
    for (std::size_t k = 0; k < text.size(); k++) {
        char& c = text[(at + k) % text.size()];
        if (c != '\n') {
            c = static_cast<char>(c ^ ((c ^ 0x20) == '\n' ? 0x40 : 0x20));
            break;
        }
    }
    return text;
}

// reflow_record on the whole record, with each set of options: the
// engine's output (with a final line feed where it is kept) reaches its
// output, the streamed second reading agrees with reflow_verify on it, and
// the result is the one that the record's first bytes, its end and the
// comparison with the input give.
void check_record_call(const Input& in, const std::string& by_bytes)
{
    static ReflowState state;
    const auto* record = reinterpret_cast<const unsigned char*>(in.record.data());
    bool is_record = false;
    std::size_t at = in.record.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0;
    while (at < in.record.size() && std::strchr(" \t\n\v\f\r", in.record[at]) != nullptr &&
           in.record[at] != '\0') {
        at++;
    }
    is_record = at < in.record.size() && in.record[at] == '(';
    for (int keep = 0; keep < 2; keep++) {
        for (int only = 0; only < 2; only++) {
            ReflowRecordOptions options;
            reflow_record_defaults(&options);
            options.limit = in.limit;
            options.keep_final_line_feed = keep != 0;
            options.records_only = only != 0;
            std::string out;
            ReflowResult result = reflow_record(&state, record, in.record.size(), &options,
                                                ReflowOutput{append_to_string, &out});
            std::string want = by_bytes;
            if (keep != 0 && !in.record.empty() && in.record.back() == '\n' &&
                (want.empty() || want.back() != '\n')) {
                want.push_back('\n');
            }
            ReflowResult expected =
                want == in.record ? REFLOW_RESULT_UNCHANGED : REFLOW_RESULT_TIDIED;
            if (only != 0 && !is_record) {
                expected = REFLOW_RESULT_NOT_A_RECORD;
            } else if (only != 0 && reflow_ended_in_value(&state)) {
                expected = REFLOW_RESULT_CUT_SHORT;
            }
            if (result != expected) {
                std::fprintf(stderr, "fuzz_reflow: reflow_record gave %s, not %s\n",
                             reflow_result_name(result), reflow_result_name(expected));
                fail(in, "reflow_record's result is not the record's");
            }
            if (result != REFLOW_RESULT_NOT_A_RECORD && out != want) {
                fail(in, "reflow_record's output is not the engine's");
            }
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    Input in = decode(data, size);
    Run run = run_engine(in, false);
    if (!run.refused && !verified(in, run.out)) {
        fail(in, "the second reading refuses the output of reflow_char");
    }
    for (const char* kernel : KERNEL_NAMES) {
        if (!reflow_use_kernel(kernel)) {
            continue;
        }
        Run by_blocks = run_engine(in, true);
        if (!by_blocks.refused && !verified(in, by_blocks.out)) {
            std::fprintf(stderr, "fuzz_reflow: kernel %s\n", kernel);
            fail(in, "the second reading refuses the output of reflow_chars");
        }
        if (by_blocks != run) {
            std::fprintf(stderr, "fuzz_reflow: kernel %s\n", kernel);
            fail(in, "output differs between reflow_char and reflow_chars");
        }
    }
    // A record in a refused encoding is refused however it comes, and
    // gives nothing.
    if (run.refused != refused(in.record) || (run.refused && !run.out.empty())) {
        fail(in, "the run's refusal is not the check of the whole record");
    }
    if (run.refused) {
        return 0;
    }
    const std::string& by_bytes = run.out;
    std::string changed = with_one_byte_changed(by_bytes, size);
    if (changed != by_bytes && verified(in, changed)) {
        fail(in, "the second reading passes the output with one byte changed");
    }
    if (without_line_feeds(by_bytes) != strip_like_reflow(in.record)) {
        fail(in, "output without line feeds is not the stripped input");
    }
    if (by_bytes != run_model(in.limit, in.record)) {
        fail(in, "output differs from the model of the rules");
    }
    // The output is stable: reflowing it again changes nothing.
    Input again = in;
    again.record = by_bytes;
    if (run_engine(again, true).out != by_bytes) {
        fail(in, "reflowing the output again changes it");
    }
    if (!refused(in.record) && refused(by_bytes)) {
        fail(in, "the output is refused for its encoding, the record is not");
    }
    check_record_call(in, by_bytes);
    return 0;
}

#ifndef SGFREFLOW_LIBFUZZER

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <vector>

namespace {

// Reads the whole file at path into data; false if it cannot be read.
bool read_file(const std::string& path, std::string* data)
{
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) {
        return false;
    }
    char buffer[65536];
    std::size_t got;
    while ((got = std::fread(buffer, 1, sizeof buffer, f)) > 0) {
        data->append(buffer, got);
    }
    bool ok = !std::ferror(f);
    std::fclose(f);
    return ok;
}

// Adds path to files, or the files in it, sorted, if it is a folder; names
// starting with "." or "README" are notes, not inputs. False if path
// cannot be read.
bool collect(const std::string& path, std::vector<std::string>* files)
{
    struct stat st;
    if (stat(path.c_str(), &st) != 0) {
        return false;
    }
    if (!S_ISDIR(st.st_mode)) {
        files->push_back(path);
        return true;
    }
    DIR* dir = opendir(path.c_str());
    if (dir == nullptr) {
        return false;
    }
    std::vector<std::string> names;
    while (const dirent* entry = readdir(dir)) {
        std::string name = entry->d_name;
        if (name[0] != '.' && name.compare(0, 6, "README") != 0) {
            names.push_back(path + "/" + name);
        }
    }
    closedir(dir);
    std::sort(names.begin(), names.end());
    files->insert(files->end(), names.begin(), names.end());
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s FILE-OR-FOLDER...\n", argv[0]);
        return 2;
    }
    std::vector<std::string> files;
    for (int i = 1; i < argc; i++) {
        if (!collect(argv[i], &files)) {
            std::fprintf(stderr, "%s: cannot read %s\n", argv[0], argv[i]);
            return 1;
        }
    }
    for (const std::string& file : files) {
        std::string data;
        if (!read_file(file, &data)) {
            std::fprintf(stderr, "%s: cannot read %s\n", argv[0], file.c_str());
            return 1;
        }
        std::fprintf(stderr, "%s\n", file.c_str());
        LLVMFuzzerTestOneInput(reinterpret_cast<const std::uint8_t*>(data.data()), data.size());
    }
    std::printf("%zu inputs replayed\n", files.size());
    return 0;
}

#endif
