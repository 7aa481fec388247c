// SPDX-License-Identifier: MIT
// sgfreflow-files: tidies the game records of files and folders in place,
// or with --check lists those that would change, with the engine of
// sgfreflow running in this process on several threads, one record per
// task; with --git-filter it is git's long-running filter instead. Each
// file comes out as sgfreflow would write it, byte for byte.
//
//     sgfreflow-files [--check] [--verbose] [--limit N] [--jobs N] PATH...
//     sgfreflow-files --git-filter [--limit N]
//
// Exit status: 0 when all went well, 1 when --check found a file that would
// change, 2 for a wrong command line or an invalid limit, 3 when a file,
// folder or stream could not be read or written, 4 for a record in UTF-16
// or UTF-32; when several happen, the highest. Messages and the --check
// list come in the order of the files, whatever the order of the threads.
#include "files.h"
#include "limit_argument.h"

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>

namespace {

const char USAGE[] = "Usage: sgfreflow-files [--check] [--verbose] [--limit N] [--jobs N] PATH...\n"
                     "       sgfreflow-files --git-filter [--limit N]\n";

constexpr long MOST_JOBS = 1024;

struct Options {
    bool check;
    bool verbose;
    bool git_filter;
    std::int16_t limit;
    unsigned jobs; // 0 until given
    std::vector<std::string> paths;
};

// Converts a number of jobs: decimal digits only, 1 to MOST_JOBS.
bool parse_jobs(const char* text, unsigned* jobs)
{
    long value = 0;
    const char* p = text;
    for (; *p >= '0' && *p <= '9' && value <= MOST_JOBS; p++) {
        value = value * 10 + (*p - '0');
    }
    if (p == text || *p != '\0' || value < 1 || value > MOST_JOBS) {
        return false;
    }
    *jobs = static_cast<unsigned>(value);
    return true;
}

// The value of option name: the rest of "--name=VALUE", or the next
// argument.
const char* option_value(int argc, char** argv, int* i, const char* name)
{
    const char* arg = argv[*i];
    std::size_t size = std::strlen(name);
    if (arg[size] == '=') {
        return arg + size + 1;
    }
    if (*i + 1 >= argc) {
        program_fail(FILES_MESSAGES, FILES_USAGE, "Missing value for ", name, USAGE);
    }
    return argv[++*i];
}

// Whether arg is the option name, alone or as "--name=VALUE".
bool is_option(const char* arg, const char* name, bool takes_value)
{
    std::size_t size = std::strlen(name);
    return std::strncmp(arg, name, size) == 0 &&
           (arg[size] == '\0' || (takes_value && arg[size] == '='));
}

Options parse_options(int argc, char** argv)
{
    Options options = {false, false, false, SGFREFLOW_DEFAULT_LIMIT, 0, {}};
    bool paths_only = false;
    for (int i = 1; i < argc; i++) {
        const char* arg = argv[i];
        if (paths_only || arg[0] != '-' || arg[1] == '\0') {
            options.paths.emplace_back(arg);
        } else if (std::strcmp(arg, "--") == 0) {
            paths_only = true;
        } else if (std::strcmp(arg, "--help") == 0) {
            std::fputs(USAGE, stdout);
            std::exit(FILES_OK);
        } else if (std::strcmp(arg, "--version") == 0) {
            std::printf("sgfreflow-files %s\n", reflow_version());
            std::exit(FILES_OK);
        } else if (is_option(arg, "--check", false)) {
            options.check = true;
        } else if (is_option(arg, "--verbose", false)) {
            options.verbose = true;
        } else if (is_option(arg, "--git-filter", false)) {
            options.git_filter = true;
        } else if (is_option(arg, "--limit", true)) {
            if (!parse_limit(option_value(argc, argv, &i, "--limit"), &options.limit)) {
                program_fail(FILES_MESSAGES, FILES_USAGE, "Invalid limit", nullptr);
            }
        } else if (is_option(arg, "--jobs", true)) {
            if (!parse_jobs(option_value(argc, argv, &i, "--jobs"), &options.jobs)) {
                program_fail(FILES_MESSAGES, FILES_USAGE, "Invalid number of jobs", nullptr);
            }
        } else {
            program_fail(FILES_MESSAGES, FILES_USAGE, "Unknown option: ", arg, USAGE);
        }
    }
    if (options.git_filter) {
        if (options.check || options.verbose || options.jobs != 0 || !options.paths.empty()) {
            program_fail(FILES_MESSAGES, FILES_USAGE,
                         "--git-filter takes no paths and no option but --limit", nullptr, USAGE);
        }
    } else if (options.paths.empty()) {
        program_fail(FILES_MESSAGES, FILES_USAGE, "No path given", nullptr, USAGE);
    }
    return options;
}

// The run over the tasks: results are printed in the order of the tasks as
// soon as every earlier one is done.
struct Run {
    const Options* options;
    const std::vector<FileTask>* tasks;
    std::vector<FileResult> results;
    std::vector<char> done;
    std::atomic<std::size_t> next;
    std::mutex lock; // guards done, printed, the counts, status and printing
    std::size_t printed;
    std::size_t changed, unchanged, failed;
    int status;
};

// Prints what became of every task up to the first one not done yet.
void print_ready(Run* run)
{
    while (run->printed < run->done.size() && run->done[run->printed] != 0) {
        FileResult& result = run->results[run->printed];
        const std::string& path = (*run->tasks)[run->printed].path;
        if (result.outcome == FILE_FAILED) {
            program_message(FILES_MESSAGES, result.message.c_str(), nullptr);
            run->failed++;
            run->status = std::max(run->status, result.status);
        } else if (result.outcome == FILE_CHANGED) {
            if (run->options->check) {
                std::fwrite(path.data(), 1, path.size(), stdout);
                std::fputc('\n', stdout);
                run->status = std::max(run->status, static_cast<int>(FILES_CHANGES));
            }
            run->changed++;
        } else {
            run->unchanged++;
        }
        result = FileResult{};
        run->printed++;
    }
}

// Hands the result of task i over for printing.
void publish(Run* run, std::size_t i, FileResult result)
{
    std::lock_guard<std::mutex> guard(run->lock);
    run->results[i] = std::move(result);
    run->done[i] = 1;
    print_ready(run);
}

// Finishes the writes held, and publishes their results.
void finish_batch(Run* run, std::vector<PendingWrite>* writes, std::vector<std::size_t>* tasks)
{
    std::vector<int> errors = files_finish_writes(*writes);
    for (std::size_t k = 0; k < writes->size(); k++) {
        FileResult result = {FILE_CHANGED, FILES_OK, std::string()};
        if (errors[k] != 0) {
            result = FileResult{FILE_FAILED, FILES_IO,
                                (*run->tasks)[(*tasks)[k]].path +
                                    ": Write error: " + std::strerror(errors[k])};
        }
        publish(run, (*tasks)[k], std::move(result));
    }
    writes->clear();
    tasks->clear();
}

// One worker: takes the next task until none is left. The rewritten files
// are held in batches of batch_size, each flushed to the disk at once.
void work(Run* run, std::size_t batch_size)
{
    FilesWorker worker = {nullptr, {}, {}};
    std::unique_ptr<ReflowState> state(new ReflowState);
    worker.state = state.get();
    std::vector<PendingWrite> writes;
    std::vector<std::size_t> held;
    for (;;) {
        std::size_t i = run->next.fetch_add(1);
        if (i >= run->tasks->size()) {
            break;
        }
        PendingWrite pending;
        FileResult result = files_tidy_file(&worker, (*run->tasks)[i], run->options->limit,
                                            run->options->check, &pending);
        if (!pending.held) {
            publish(run, i, std::move(result));
            continue;
        }
        writes.push_back(std::move(pending));
        held.push_back(i);
        if (writes.size() >= batch_size) {
            finish_batch(run, &writes, &held);
        }
    }
    finish_batch(run, &writes, &held);
}

} // namespace

int main(int argc, char** argv)
{
    // A write past a file-size limit fails with EFBIG rather than ending
    // the process, so that the record is left as it was.
    signal(SIGXFSZ, SIG_IGN);
    Options options = parse_options(argc, argv);
    if (options.git_filter) {
        return files_git_filter(options.limit);
    }

    std::vector<FileTask> tasks;
    std::vector<std::string> errors;
    for (const std::string& path : options.paths) {
        files_collect(path, &tasks, &errors);
    }
    int status = FILES_OK;
    for (const std::string& error : errors) {
        program_message(FILES_MESSAGES, error.c_str(), nullptr);
        status = FILES_IO;
    }

    Run run;
    run.options = &options;
    run.tasks = &tasks;
    run.results.resize(tasks.size());
    run.done.assign(tasks.size(), 0);
    run.next = 0;
    run.printed = 0;
    run.changed = run.unchanged = run.failed = 0;
    run.status = status;
    unsigned jobs = options.jobs;
    if (jobs == 0) {
        jobs = std::max(1U, std::thread::hardware_concurrency());
    }
    jobs =
        static_cast<unsigned>(std::min<std::size_t>(jobs, std::max<std::size_t>(1, tasks.size())));
    // A batch flushed at once: large enough that the flushes cost little
    // beside the rest, small enough that few temporary files wait.
    constexpr std::size_t batch_size = 1024;
    std::vector<std::thread> threads;
    for (unsigned i = 1; i < jobs; i++) {
        threads.emplace_back(work, &run, batch_size);
    }
    work(&run, batch_size);
    for (std::thread& thread : threads) {
        thread.join();
    }

    if (std::fflush(stdout) != 0 || std::ferror(stdout) != 0) {
        program_message(FILES_MESSAGES, "Write error: ", std::strerror(errno));
        run.status = std::max(run.status, static_cast<int>(FILES_IO));
    }
    if (!options.check && (options.verbose || isatty(STDERR_FILENO) != 0)) {
        std::fprintf(stderr, "%zu tidied, %zu unchanged, %zu failed\n", run.changed, run.unchanged,
                     run.failed + errors.size());
    }
    return run.status;
}
