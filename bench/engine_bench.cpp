// SPDX-License-Identifier: MIT
// engine_bench: the reflow engine alone, in bytes per second, on the three
// generated inputs, on the adversarial shapes of inputs.h (at their own
// limits) and on the real record corpus concatenated. The input is
// fed through reflow_chars in blocks of the front end's size, on each kernel
// that this build has and this processor runs (reflow_chars/KERNEL/INPUT),
// and, for reference, through reflow_char one byte at a time. The output only counts
// bytes, so the engine is what is measured. The line limit is the default
// but for the shapes. reflow_verify/INPUT reads the input and its tidy form
// again, as the companion does before it writes a record;
// reflow_record/corpus is the whole-record call as the companion makes it.
//
// Where simdjson is installed (SGFREFLOW_BENCH_SIMDJSON), the rows
// minify/IMPLEMENTATION/INPUT run simdjson's minify beside the engine, in the
// same blocks, with each of its implementations that this processor runs:
// a yardstick for the classification and the stripping of white space, which
// it does for another format and without breaking lines.
//
// The corpus is every *.sgf file (any letter case) below SGFREFLOW_CORPUS_DIR,
// or below the directory named by the environment variable SGFREFLOW_CORPUS,
// concatenated in byte order of their paths. Without it those benchmarks
// report an error and the others run as usual.
#include "inputs.h"
#include "reflow_model.h"
#include <sgfreflow/reflow.h>

#include <benchmark/benchmark.h>
#if defined(SGFREFLOW_BENCH_SIMDJSON)
#include <simdjson.h>
#endif

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#ifndef SGFREFLOW_CORPUS_DIR
#define SGFREFLOW_CORPUS_DIR "../shared/corpus"
#endif

namespace {

// The size of each generated input, and the block size of the front end.
constexpr std::size_t GENERATED_SIZE = 4 * 1024 * 1024;
constexpr std::size_t BLOCK_SIZE = 64 * 1024;

// One run of the engine over input through reflow_chars, in blocks, on the
// kernel named.
void bench_blocks(benchmark::State& state, const char* kernel, const std::string* input,
                  std::int16_t limit)
{
    static ReflowState reflow;
    if (!reflow_use_kernel(kernel)) {
        state.SkipWithError("the kernel does not run here");
        return;
    }
    std::uint64_t out_bytes = 0;
    const unsigned char* data = reinterpret_cast<const unsigned char*>(input->data());
    for (auto _ : state) {
        reflow_start(&reflow, limit, ReflowOutput{count_output, &out_bytes});
        for (std::size_t at = 0; at < input->size(); at += BLOCK_SIZE) {
            reflow_chars(&reflow, data + at, std::min(BLOCK_SIZE, input->size() - at));
        }
        reflow_finish(&reflow);
    }
    benchmark::DoNotOptimize(out_bytes);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(input->size()));
}

// Registers a row of bench_blocks for each kernel that runs here.
void register_blocks(const std::string& input_name, const std::string* input,
                     std::int16_t limit = SGFREFLOW_DEFAULT_LIMIT)
{
    for (const char* kernel : KERNEL_NAMES) {
        if (reflow_use_kernel(kernel)) {
            std::string name = std::string("reflow_chars/") + kernel + "/" + input_name;
            benchmark::RegisterBenchmark(name.c_str(), bench_blocks, kernel, input, limit);
        }
    }
}

#if defined(SGFREFLOW_BENCH_SIMDJSON)
// One run of simdjson's minify over input, in blocks, into one buffer.
void bench_minify(benchmark::State& state, const simdjson::implementation* implementation,
                  const std::string* input)
{
    static std::vector<std::uint8_t> out(BLOCK_SIZE + simdjson::SIMDJSON_PADDING);
    std::uint64_t out_bytes = 0;
    const auto* data = reinterpret_cast<const std::uint8_t*>(input->data());
    for (auto _ : state) {
        for (std::size_t at = 0; at < input->size(); at += BLOCK_SIZE) {
            std::size_t size = 0;
            // An error only says that a block ends inside a string.
            simdjson::error_code error = implementation->minify(
                data + at, std::min(BLOCK_SIZE, input->size() - at), out.data(), size);
            benchmark::DoNotOptimize(error);
            out_bytes += size;
        }
    }
    benchmark::DoNotOptimize(out_bytes);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(input->size()));
}
#endif

// Registers a row of bench_minify for each of simdjson's implementations
// that runs here, where simdjson is installed.
void register_minify(const std::string& input_name, const std::string* input)
{
#if defined(SGFREFLOW_BENCH_SIMDJSON)
    for (const simdjson::implementation* implementation :
         simdjson::get_available_implementations()) {
        if (implementation->supported_by_runtime_system()) {
            std::string name = "minify/" + implementation->name() + "/" + input_name;
            benchmark::RegisterBenchmark(name.c_str(), bench_minify, implementation, input);
        }
    }
#else
    (void)input_name;
    (void)input;
#endif
}

// One run of the engine over input through reflow_char, byte by byte.
void bench_bytes(benchmark::State& state, const std::string* input)
{
    static ReflowState reflow;
    std::uint64_t out_bytes = 0;
    const unsigned char* data = reinterpret_cast<const unsigned char*>(input->data());
    for (auto _ : state) {
        reflow_start(&reflow, SGFREFLOW_DEFAULT_LIMIT, ReflowOutput{count_output, &out_bytes});
        for (std::size_t at = 0; at < input->size(); at++) {
            reflow_char(&reflow, data[at]);
        }
        reflow_finish(&reflow);
    }
    benchmark::DoNotOptimize(out_bytes);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(input->size()));
}

// One second reading of input against its tidy form, in input bytes.
void bench_verify(benchmark::State& state, const std::string* input)
{
    static ReflowState reflow;
    std::string tidy;
    reflow_start(&reflow, SGFREFLOW_DEFAULT_LIMIT, ReflowOutput{append_to_string, &tidy});
    reflow_chars(&reflow, reinterpret_cast<const unsigned char*>(input->data()), input->size());
    reflow_finish(&reflow);
    bool passed = true;
    for (auto _ : state) {
        passed = passed &&
                 reflow_verify(reinterpret_cast<const unsigned char*>(input->data()), input->size(),
                               reinterpret_cast<const unsigned char*>(tidy.data()), tidy.size());
    }
    if (!passed) {
        state.SkipWithError("the tidy form does not pass");
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(input->size()));
}

// One reflow_record of input as sgfreflow-files tidies a record (the final
// line feed kept, the record checked, the tidy bytes read again as they
// are written) into a string reused from run to run, in input bytes.
// record_then_verify/INPUT is the same work as it was done before the call
// read the output in pieces: the run into a string, then reflow_verify on
// the whole of it.
void bench_record(benchmark::State& state, const std::string* input)
{
    static ReflowState reflow;
    ReflowRecordOptions options;
    reflow_record_defaults(&options);
    options.keep_final_line_feed = true;
    std::string tidy;
    bool passed = true;
    for (auto _ : state) {
        tidy.clear();
        ReflowResult result =
            reflow_record(&reflow, reinterpret_cast<const unsigned char*>(input->data()),
                          input->size(), &options, ReflowOutput{append_to_string, &tidy});
        passed = passed && (result == REFLOW_RESULT_TIDIED || result == REFLOW_RESULT_UNCHANGED);
    }
    if (!passed) {
        state.SkipWithError("reflow_record refuses the input");
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(input->size()));
}

void bench_record_then_verify(benchmark::State& state, const std::string* input)
{
    static ReflowState reflow;
    std::string tidy;
    bool passed = true;
    const auto* data = reinterpret_cast<const unsigned char*>(input->data());
    for (auto _ : state) {
        tidy.clear();
        reflow_start(&reflow, SGFREFLOW_DEFAULT_LIMIT, ReflowOutput{append_to_string, &tidy});
        reflow_chars(&reflow, data, input->size());
        reflow_finish(&reflow);
        passed = passed &&
                 reflow_verify(data, input->size(),
                               reinterpret_cast<const unsigned char*>(tidy.data()), tidy.size());
    }
    if (!passed) {
        state.SkipWithError("the tidy form does not pass");
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(input->size()));
}

// Stands in for the corpus benchmarks when there is no corpus.
void bench_missing(benchmark::State& state, const std::string* message)
{
    state.SkipWithError(message->c_str());
    for (auto _ : state) {
    }
}

// Returns true when the file name ends in ".sgf" in any letter case.
bool is_record_name(const std::string& name)
{
    if (name.size() < 4) {
        return false;
    }
    std::string tail = name.substr(name.size() - 4);
    for (char& c : tail) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return tail == ".sgf";
}

// Appends the whole file at path to out; returns false when it cannot be read.
bool append_file(const std::string& path, std::string* out)
{
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) {
        return false;
    }
    char buffer[BLOCK_SIZE];
    std::size_t got;
    while ((got = std::fread(buffer, 1, sizeof buffer, f)) > 0) {
        out->append(buffer, got);
    }
    bool ok = std::ferror(f) == 0;
    std::fclose(f);
    return ok;
}

// Reads every record file below dir, in byte order of their paths, into out.
// Returns the number of files, or 0 with a reason in message when there is
// no corpus to read.
std::size_t load_corpus(const std::string& dir, std::string* out, std::string* message)
{
    std::error_code error;
    std::filesystem::recursive_directory_iterator it(dir, error);
    if (error) {
        *message = "corpus not found at " + dir + " (" + error.message() +
                   "); set SGFREFLOW_CORPUS to its directory";
        return 0;
    }
    std::vector<std::string> paths;
    for (std::filesystem::recursive_directory_iterator end; it != end; it.increment(error)) {
        if (error) {
            break;
        }
        if (it->is_regular_file(error) && is_record_name(it->path().filename().string())) {
            paths.push_back(it->path().string());
        }
    }
    if (error) {
        *message = "corpus at " + dir + " could not be listed: " + error.message();
        return 0;
    }
    if (paths.empty()) {
        *message = "corpus not found: no *.sgf files below " + dir;
        return 0;
    }
    std::sort(paths.begin(), paths.end());
    for (const std::string& path : paths) {
        if (!append_file(path, out)) {
            *message = "corpus file could not be read: " + path;
            return 0;
        }
    }
    return paths.size();
}

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }

    // The inputs live as long as the benchmarks that point at them.
    static std::string inputs[INPUT_KIND_COUNT];
    for (int k = 0; k < INPUT_KIND_COUNT; k++) {
        InputKind kind = static_cast<InputKind>(k);
        inputs[k] = make_input(kind, GENERATED_SIZE);
        register_blocks(input_name(kind), &inputs[k]);
        benchmark::RegisterBenchmark((std::string("reflow_char/") + input_name(kind)).c_str(),
                                     bench_bytes, &inputs[k]);
        benchmark::RegisterBenchmark((std::string("reflow_verify/") + input_name(kind)).c_str(),
                                     bench_verify, &inputs[k]);
    }

    constexpr std::size_t SHAPE_COUNT = sizeof SHAPES / sizeof SHAPES[0];
    static std::string shapes[SHAPE_COUNT];
    for (std::size_t k = 0; k < SHAPE_COUNT; k++) {
        shapes[k] = make_shape(SHAPES[k], GENERATED_SIZE);
        register_blocks(std::string("shape/") + SHAPES[k].name, &shapes[k], SHAPES[k].limit);
    }

    static std::string corpus;
    static std::string corpus_message;
    const char* corpus_env = std::getenv("SGFREFLOW_CORPUS");
    std::string corpus_dir = corpus_env != nullptr && corpus_env[0] != '\0'
                                 ? std::string(corpus_env)
                                 : std::string(SGFREFLOW_CORPUS_DIR);
    std::size_t files = load_corpus(corpus_dir, &corpus, &corpus_message);
    if (files > 0) {
        std::fprintf(stderr, "corpus: %zu files, %zu bytes, from %s\n", files, corpus.size(),
                     corpus_dir.c_str());
        register_blocks("corpus", &corpus);
        benchmark::RegisterBenchmark("reflow_char/corpus", bench_bytes, &corpus);
        benchmark::RegisterBenchmark("reflow_verify/corpus", bench_verify, &corpus);
        benchmark::RegisterBenchmark("reflow_record/corpus", bench_record, &corpus);
        benchmark::RegisterBenchmark("record_then_verify/corpus", bench_record_then_verify,
                                     &corpus);
        register_minify("corpus", &corpus);
    } else {
        std::fprintf(stderr, "engine_bench: %s\n", corpus_message.c_str());
        benchmark::RegisterBenchmark("reflow_chars/corpus", bench_missing, &corpus_message);
        benchmark::RegisterBenchmark("reflow_char/corpus", bench_missing, &corpus_message);
    }

    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
