// SPDX-License-Identifier: MIT
// gen_inputs: writes the benchmark inputs to files, for timing the whole
// program. For each kind it writes DIR/<kind>.sgf, whole records, at least
// MEGABYTES MiB of them (100 when not given). The bytes are those that
// engine_bench measures, continued further.
//
//     gen_inputs DIR [MEGABYTES]
//
// Exit status: 0 when all files were written, 1 for wrong arguments, 3 when
// a file could not be written.
#include "inputs.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// Writes records of kind to path until size bytes are written. Returns false,
// after saying why on standard error, when the file cannot be written.
bool write_input(InputKind kind, const std::string& path, std::size_t size)
{
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) {
        std::fprintf(stderr, "gen_inputs: cannot create %s: %s\n", path.c_str(),
                     std::strerror(errno));
        return false;
    }
    InputGenerator g;
    generator_start(&g, kind);
    std::string chunk;
    std::size_t total = 0;
    bool ok = true;
    while (ok && total < size) {
        chunk.clear();
        while (chunk.size() < 1024 * 1024 && total + chunk.size() < size) {
            generator_record(&g, &chunk);
        }
        ok = std::fwrite(chunk.data(), 1, chunk.size(), f) == chunk.size();
        total += chunk.size();
    }
    if (std::fclose(f) != 0) {
        ok = false;
    }
    if (!ok) {
        std::fprintf(stderr, "gen_inputs: cannot write %s: %s\n", path.c_str(),
                     std::strerror(errno));
        return false;
    }
    std::printf("%s: %zu bytes\n", path.c_str(), total);
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2 || argc > 3) {
        std::fprintf(stderr, "usage: gen_inputs DIR [MEGABYTES]\n");
        return 1;
    }
    long megabytes = 100;
    if (argc == 3) {
        char* end = nullptr;
        megabytes = std::strtol(argv[2], &end, 10);
        if (end == argv[2] || *end != '\0' || megabytes < 1 || megabytes > 100000) {
            std::fprintf(stderr, "gen_inputs: MEGABYTES must be a number from 1 to 100000\n");
            return 1;
        }
    }
    std::size_t size = static_cast<std::size_t>(megabytes) * 1024 * 1024;
    for (int k = 0; k < INPUT_KIND_COUNT; k++) {
        InputKind kind = static_cast<InputKind>(k);
        std::string path = std::string(argv[1]) + "/" + input_name(kind) + ".sgf";
        if (!write_input(kind, path, size)) {
            return 3;
        }
    }
    return 0;
}
