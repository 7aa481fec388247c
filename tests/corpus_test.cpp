// SPDX-License-Identifier: MIT
// Runs every record of a folder of real records (every file named *.sgf,
// any case, in any sub-folder) through the built program at several limits,
// with standard input from the file and from a pipe, and checks that each
// run ends with status 0 and nothing on standard error, that both runs give
// the same output, that the output without line feeds is the input
// stripped the way the rules strip it, that it equals the rules' model, and
// that reflowing the output again changes nothing. A record that begins with
// the byte-order mark of UTF-16 or UTF-32 must instead be refused: status 4,
// the message naming the encoding, and nothing on standard output.
//
// Usage: corpus_test PATH-TO-SGFREFLOW CORPUS-FOLDER; the environment
// variable SGFREFLOW_CORPUS_DIR, where set, names the folder instead. Exits
// 77 (skipped) when the folder does not exist, 1 on any failure.
#include "reflow_model.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr int SKIP_STATUS = 77;
const std::int16_t LIMITS[] = {-1, 1, 20, 79, 200};

struct Run {
    int status; // exit status, or 128 plus the signal that ended it
    std::string out;
    std::string err;
};

// Runs prog with the limit as its argument. Standard input is the file at
// path when input is null, else a pipe fed with *input. Returns false if the
// program could not be started.
bool run_program(const char* prog, std::int16_t limit, const std::string& path,
                 const std::string* input, Run* run)
{
    std::string limit_text = std::to_string(limit);
    char* argv[] = {const_cast<char*>(prog), const_cast<char*>(limit_text.c_str()), nullptr};
    // Every descriptor is close-on-exec, so that a child started by another
    // thread cannot hold a pipe open.
    int in_fd = -1;
    int in_pipe[2] = {-1, -1};
    int out_pipe[2];
    int err_pipe[2];
    if (input == nullptr) {
        in_fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    } else if (pipe2(in_pipe, O_CLOEXEC) == 0) {
        // Only the program's end blocks.
        fcntl(in_pipe[1], F_SETFL, O_NONBLOCK);
        in_fd = in_pipe[0];
    }
    if (in_fd < 0) {
        return false;
    }
    if (pipe2(out_pipe, O_CLOEXEC) != 0 || pipe2(err_pipe, O_CLOEXEC) != 0) {
        return false;
    }
    // The program starts with SIGPIPE at its default, whatever this one does.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in_fd, 0);
    posix_spawn_file_actions_adddup2(&actions, out_pipe[1], 1);
    posix_spawn_file_actions_adddup2(&actions, err_pipe[1], 2);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);
    pid_t pid;
    int spawned = posix_spawn(&pid, prog, &actions, &attributes, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    close(in_fd);
    close(out_pipe[1]);
    close(err_pipe[1]);
    if (spawned != 0) {
        errno = spawned;
        close(in_pipe[1]);
        close(out_pipe[0]);
        close(err_pipe[0]);
        return false;
    }

    // Feed standard input and drain both outputs at once, so that neither
    // side waits on a full pipe.
    int feed = input != nullptr ? in_pipe[1] : -1;
    std::size_t fed = 0;
    if (feed >= 0 && input->empty()) {
        close(feed);
        feed = -1;
    }
    int outs[2] = {out_pipe[0], err_pipe[0]};
    std::string* sinks[2] = {&run->out, &run->err};
    while (feed >= 0 || outs[0] >= 0 || outs[1] >= 0) {
        pollfd fds[3] = {{outs[0], POLLIN, 0}, {outs[1], POLLIN, 0}, {feed, POLLOUT, 0}};
        if (poll(fds, 3, -1) < 0) {
            if (errno == EINTR) {
                continue;
            }
            break;
        }
        char buffer[65536];
        for (int i = 0; i < 2; i++) {
            if (fds[i].revents != 0) {
                ssize_t got = read(outs[i], buffer, sizeof buffer);
                if (got > 0) {
                    sinks[i]->append(buffer, static_cast<std::size_t>(got));
                } else if (got == 0 || errno != EINTR) {
                    close(outs[i]);
                    outs[i] = -1;
                }
            }
        }
        if (fds[2].revents != 0) {
            ssize_t put = write(feed, input->data() + fed, input->size() - fed);
            if (put > 0) {
                fed += static_cast<std::size_t>(put);
            }
            if ((put < 0 && errno != EINTR && errno != EAGAIN) || fed == input->size()) {
                close(feed);
                feed = -1;
            }
        }
    }
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    run->status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return true;
}

// Shows up to 40 bytes of text from offset at, with control bytes and bytes
// above 126 escaped.
std::string excerpt(const std::string& text, std::size_t at)
{
    std::string out;
    char hex[8];
    for (std::size_t i = at; i < text.size() && i < at + 40; i++) {
        auto c = static_cast<unsigned char>(text[i]);
        if (c < 0x20 || c > 0x7e || c == '\\') {
            std::snprintf(hex, sizeof hex, "\\x%02x", c);
            out += hex;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

// Describes where actual first differs from expected.
std::string difference(const std::string& expected, const std::string& actual)
{
    std::size_t at = 0;
    while (at < expected.size() && at < actual.size() && expected[at] == actual[at]) {
        at++;
    }
    std::size_t from = at < 10 ? 0 : at - 10;
    return "first difference at byte " + std::to_string(at) + " of " +
           std::to_string(expected.size()) + "/" + std::to_string(actual.size()) +
           "\n    expected: " + excerpt(expected, from) +
           "\n    actual:   " + excerpt(actual, from);
}

// The name of the refused encoding whose byte-order mark begins the record,
// or null.
const char* refused_encoding(const std::string& record)
{
    struct Mark {
        const char* bytes;
        std::size_t size;
        const char* name;
    };
    // A mark that begins another one comes after it.
    const Mark marks[] = {{"\xff\xfe\0\0", 4, "UTF-32LE"},
                          {"\0\0\xfe\xff", 4, "UTF-32BE"},
                          {"\xff\xfe", 2, "UTF-16LE"},
                          {"\xfe\xff", 2, "UTF-16BE"}};
    for (const Mark& mark : marks) {
        if (record.compare(0, mark.size, mark.bytes, mark.size) == 0) {
            return mark.name;
        }
    }
    return nullptr;
}

// Checks one record at one limit; returns an empty string when it passes,
// else what failed.
std::string check_record(const char* prog, const std::string& path, const std::string& record,
                         std::int16_t limit)
{
    Run from_file = {};
    Run from_pipe = {};
    if (!run_program(prog, limit, path, nullptr, &from_file) ||
        !run_program(prog, limit, path, &record, &from_pipe)) {
        return std::string("cannot run the program: ") + std::strerror(errno);
    }
    const Run* runs[2] = {&from_file, &from_pipe};
    const char* names[2] = {"file", "pipe"};
    if (const char* encoding = refused_encoding(record)) {
        std::string message = std::string("Unsupported encoding: ") + encoding + "\n\n";
        for (int i = 0; i < 2; i++) {
            if (runs[i]->status != 4 || runs[i]->err != message || !runs[i]->out.empty()) {
                return std::string("a record in ") + encoding + ", standard input from a " +
                       names[i] + ": status " + std::to_string(runs[i]->status) + ", " +
                       std::to_string(runs[i]->out.size()) +
                       " bytes of output, standard error: " + excerpt(runs[i]->err, 0);
            }
        }
        return "";
    }
    for (int i = 0; i < 2; i++) {
        if (runs[i]->status != 0 || !runs[i]->err.empty()) {
            return std::string("standard input from a ") + names[i] + ": status " +
                   std::to_string(runs[i]->status) +
                   ", standard error: " + excerpt(runs[i]->err, 0);
        }
    }
    if (from_pipe.out != from_file.out) {
        return "output from a pipe differs from output from a file: " +
               difference(from_file.out, from_pipe.out);
    }
    std::string stripped = strip_like_reflow(record);
    std::string joined = without_line_feeds(from_file.out);
    if (joined != stripped) {
        return "output without line feeds is not the stripped input: " +
               difference(stripped, joined);
    }
    std::string expected = run_model(limit, record);
    if (from_file.out != expected) {
        return "output differs from the model of the rules: " + difference(expected, from_file.out);
    }
    // The output is stable: reflowing it again changes nothing.
    Run again = {};
    if (!run_program(prog, limit, path, &from_file.out, &again)) {
        return std::string("cannot run the program: ") + std::strerror(errno);
    }
    if (again.status != 0 || again.out != from_file.out) {
        return "reflowing the output again changes it: status " + std::to_string(again.status) +
               ", " + difference(from_file.out, again.out);
    }
    return "";
}

bool is_record(const std::filesystem::directory_entry& entry)
{
    std::string ext = entry.path().extension().string();
    return entry.is_regular_file() && ext.size() == 4 && ext[0] == '.' &&
           (ext[1] == 's' || ext[1] == 'S') && (ext[2] == 'g' || ext[2] == 'G') &&
           (ext[3] == 'f' || ext[3] == 'F');
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s PATH-TO-SGFREFLOW CORPUS-FOLDER\n", argv[0]);
        return 2;
    }
    const char* prog = argv[1];
    const char* from_environment = std::getenv("SGFREFLOW_CORPUS_DIR");
    std::filesystem::path folder =
        from_environment != nullptr && *from_environment != '\0' ? from_environment : argv[2];
    std::error_code error;
    if (!std::filesystem::is_directory(folder, error)) {
        std::printf("SKIP: no corpus folder at %s (configure with -DSGFREFLOW_CORPUS_DIR=FOLDER, "
                    "or set SGFREFLOW_CORPUS_DIR in the environment of the test, to name one)\n",
                    folder.c_str());
        return SKIP_STATUS;
    }
    std::vector<std::string> paths;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder, error)) {
        if (is_record(entry)) {
            paths.push_back(entry.path().string());
        }
    }
    if (error) {
        std::fprintf(stderr, "FAIL: cannot list %s: %s\n", folder.c_str(), error.message().c_str());
        return 1;
    }
    if (paths.empty()) {
        std::fprintf(stderr, "FAIL: no *.sgf files in %s\n", folder.c_str());
        return 1;
    }
    std::sort(paths.begin(), paths.end());
    signal(SIGPIPE, SIG_IGN);

    // Each worker takes the next record and checks it at every limit.
    std::atomic<std::size_t> next{0};
    std::atomic<int> failures{0};
    std::mutex report;
    auto work = [&] {
        for (std::size_t i; (i = next++) < paths.size();) {
            std::ifstream file(paths[i], std::ios::binary);
            std::string record((std::istreambuf_iterator<char>(file)),
                               std::istreambuf_iterator<char>());
            for (std::int16_t limit : LIMITS) {
                std::string failure = file ? check_record(prog, paths[i], record, limit)
                                           : std::string("cannot read the file");
                if (!failure.empty()) {
                    std::lock_guard<std::mutex> lock(report);
                    if (failures++ < 20) {
                        std::fprintf(stderr, "FAIL: %s, limit %d: %s\n", paths[i].c_str(), limit,
                                     failure.c_str());
                    }
                }
            }
        }
    };
    unsigned count = std::max(2u, std::thread::hardware_concurrency());
    std::vector<std::thread> workers;
    for (unsigned i = 0; i < count; i++) {
        workers.emplace_back(work);
    }
    for (std::thread& worker : workers) {
        worker.join();
    }
    std::printf("%zu records, %zu limits each: %d failed\n", paths.size(), std::size(LIMITS),
                failures.load());
    return failures == 0 ? 0 : 1;
}
