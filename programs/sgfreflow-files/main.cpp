// SPDX-License-Identifier: MIT
// sgfreflow-files: tidies the game records of files and folders in place,
// or with --check lists those that would change and with --diff shows how,
// with the engine of sgfreflow running in this process on several threads,
// one record per task; with --fail-on-change it tidies and lists those it
// rewrote, for a pre-commit hook, which must fail then even where git's
// filter hides the rewrite from git diff. With --git-filter it is git's
// long-running filter instead, and --git-setup sets a clone (or, with
// --global, every repository of the user) up to use it. Each record comes
// out as sgfreflow would write it, byte for byte, with the final line feed
// it had. A file that is no game record is left as it is unless --force.
//
//     sgfreflow-files [--check [-z] | --diff | --fail-on-change] [--force]
//                     [--exclude GLOB]... [--verbose] [--limit N] [--jobs N] PATH...
//     sgfreflow-files --git-filter [--limit N]
//     sgfreflow-files --git-setup [--global | PATH] [--limit N]
//
// Exit status: 0 when all went well (a file that is no game record is left
// as it is, counted apart, and is no error), 1 when --check or --diff
// found a file that would change or --fail-on-change rewrote one, 2 for a
// wrong command line or an invalid limit, 3 when a file, folder or stream
// could not be read or written or a record is cut short, 4 for a record in
// UTF-16 or UTF-32, 5 when a record's tidy bytes failed their second
// reading (a fault of the engine: the record is left as it was); when
// several happen, the highest. Messages, the lists and the diffs come in
// the order of the files, whatever the order of the threads.
#include "files.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>

namespace {

const char USAGE[] =
    "Usage: sgfreflow-files [--check [-z] | --diff | --fail-on-change] [--force]\n"
    "                       [--exclude GLOB]... [--verbose] [--limit N] [--jobs N] PATH...\n"
    "       sgfreflow-files --git-filter [--limit N]\n"
    "       sgfreflow-files --git-setup [--global | PATH] [--limit N]\n";

constexpr long MOST_JOBS = 1024;

struct Options {
    bool check;
    bool diff;
    bool nul;            // -z: the --check list ends each name with a zero byte
    bool fail_on_change; // tidying: list each record rewritten, and end with status 1
    bool force;
    bool verbose;
    bool git_filter;
    bool git_setup;
    bool global; // --git-setup for every repository of the user
    long limit;
    unsigned jobs; // 0 until given
    std::vector<ExcludePattern> excludes;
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
    Options options = {false, false, false, false, false,
                       false, false, false, false, SGFREFLOW_DEFAULT_LIMIT,
                       0,     {},    {}};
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
        } else if (is_option(arg, "--diff", false)) {
            options.diff = true;
        } else if (is_option(arg, "--fail-on-change", false)) {
            options.fail_on_change = true;
        } else if (std::strcmp(arg, "-z") == 0) {
            options.nul = true;
        } else if (is_option(arg, "--force", false)) {
            options.force = true;
        } else if (is_option(arg, "--exclude", true)) {
            const char* glob = option_value(argc, argv, &i, "--exclude");
            if (*glob == '\0') {
                program_fail(FILES_MESSAGES, FILES_USAGE, "Empty --exclude pattern", nullptr,
                             USAGE);
            }
            options.excludes.push_back(files_exclude_pattern(glob));
        } else if (is_option(arg, "--verbose", false)) {
            options.verbose = true;
        } else if (is_option(arg, "--git-filter", false)) {
            options.git_filter = true;
        } else if (is_option(arg, "--git-setup", false)) {
            options.git_setup = true;
        } else if (is_option(arg, "--global", false)) {
            options.global = true;
        } else if (is_option(arg, "--limit", true)) {
            options.limit = reflow_parse_limit(option_value(argc, argv, &i, "--limit"));
            if (!reflow_valid_limit(options.limit)) {
                program_fail(FILES_MESSAGES, reflow_result_status(REFLOW_RESULT_INVALID_LIMIT),
                             reflow_result_message(REFLOW_RESULT_INVALID_LIMIT, nullptr), nullptr);
            }
        } else if (is_option(arg, "--jobs", true)) {
            if (!parse_jobs(option_value(argc, argv, &i, "--jobs"), &options.jobs)) {
                program_fail(FILES_MESSAGES, FILES_USAGE, "Invalid number of jobs", nullptr);
            }
        } else {
            program_fail(FILES_MESSAGES, FILES_USAGE, "Unknown option: ", arg, USAGE);
        }
    }
    bool others = options.check || options.diff || options.nul || options.fail_on_change ||
                  options.force || options.verbose || options.jobs != 0 ||
                  !options.excludes.empty();
    if (options.git_setup) {
        if (options.git_filter || others || options.paths.size() > (options.global ? 0 : 1)) {
            program_fail(FILES_MESSAGES, FILES_USAGE,
                         "--git-setup takes one path or --global, and no option but --limit",
                         nullptr, USAGE);
        }
    } else if (options.global) {
        program_fail(FILES_MESSAGES, FILES_USAGE, "--global goes with --git-setup", nullptr, USAGE);
    } else if (options.git_filter) {
        if (others || !options.paths.empty()) {
            program_fail(FILES_MESSAGES, FILES_USAGE,
                         "--git-filter takes no paths and no option but --limit", nullptr, USAGE);
        }
    } else if (options.paths.empty()) {
        program_fail(FILES_MESSAGES, FILES_USAGE, "No path given", nullptr, USAGE);
    } else if (options.check + options.diff + options.fail_on_change > 1) {
        program_fail(FILES_MESSAGES, FILES_USAGE, "--check, --diff and --fail-on-change go alone",
                     nullptr, USAGE);
    } else if (options.nul && !options.check) {
        program_fail(FILES_MESSAGES, FILES_USAGE, "-z goes with --check", nullptr, USAGE);
    }
    return options;
}

// The run over the tasks: results are printed in the order of the tasks as
// soon as every earlier one is done.
struct Run {
    const Options* options;
    TidySettings settings;
    const std::vector<FileTask>* tasks;
    std::size_t batch_files; // the most rewritten files held at once by a thread
    std::size_t batch_bytes; // and the most bytes
    std::vector<FileResult> results;
    std::vector<char> done;
    std::atomic<std::size_t> next;
    std::mutex lock; // guards done, printed, the counts, status and printing
    std::size_t printed;
    std::size_t changed, unchanged, failed;
    std::size_t not_records; // left as they are, with no error
    std::size_t cut_short;   // failed, and left as they are
    int status;
    bool stopped;                        // a signal is ending the run, and that was said
    std::atomic<bool> short_of_room;     // the disk was full: one record at a time from now on
    std::mutex alone;                    // held by the thread that writes alone
    std::atomic<std::size_t> held_files; // rewritten records held in batches
};

// Prints what became of every task up to the first one not done yet.
void print_ready(Run* run)
{
    while (run->printed < run->done.size() && run->done[run->printed] != 0) {
        FileResult& result = run->results[run->printed];
        const std::string& path = (*run->tasks)[run->printed].path;
        if (result.outcome == FILE_STOPPED && !run->stopped) {
            // One line for the run, naming what ended it, not one for each
            // record left.
            const char* cause = fs_stop_cause();
            std::string line = std::string("Write error: Interrupted by ") +
                               (cause != nullptr ? cause : "a signal") +
                               "; the records not yet written are left as they were";
            program_message(FILES_MESSAGES, line.c_str(), nullptr);
            run->stopped = true;
        }
        if (result.outcome == FILE_FAILED || result.outcome == FILE_CUT_SHORT ||
            result.outcome == FILE_STOPPED) {
            if (result.outcome != FILE_STOPPED) {
                program_message(FILES_MESSAGES, result.message.c_str(), nullptr);
            }
            run->cut_short += result.outcome == FILE_CUT_SHORT;
            run->failed++;
            run->status = std::max(run->status, result.status);
        } else if (result.outcome == FILE_NOT_RECORD) {
            program_message(FILES_MESSAGES, result.message.c_str(), nullptr);
            run->not_records++;
        } else if (result.outcome == FILE_CHANGED) {
            if (run->options->check || run->options->fail_on_change) {
                std::string name = run->options->nul ? path : files_quote_name(path);
                std::fwrite(name.data(), 1, name.size(), stdout);
                std::fputc(run->options->nul ? '\0' : '\n', stdout);
            } else if (run->options->diff) {
                std::fwrite(result.text.data(), 1, result.text.size(), stdout);
            }
            if (run->settings.mode != TIDY_WRITE || run->options->fail_on_change) {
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

// A thread's rewritten records, waiting to be flushed and put in place.
struct Batch {
    std::vector<PendingWrite> writes;
    std::vector<std::size_t> tasks; // the task of each write
    std::size_t bytes;              // of all the writes
};

// Finishes the writes held, and publishes their results.
void finish_batch(Run* run, Batch* batch)
{
    std::vector<FileResult> results = files_finish_writes(&batch->writes);
    for (std::size_t k = 0; k < results.size(); k++) {
        publish(run, batch->tasks[k], std::move(results[k]));
    }
    run->held_files.fetch_sub(batch->writes.size());
    batch->writes.clear();
    batch->tasks.clear();
    batch->bytes = 0;
}

// Waits, for ten seconds at most, until no thread holds a rewritten record,
// as each finishes its batch once it sees that the disk is short of room.
void wait_for_no_held_files(Run* run)
{
    for (int waited = 0; run->held_files.load() != 0 && waited < 10000; waited++) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

// One worker: takes the next task until none is left. The rewritten files
// are held in small batches, each flushed to the disk at once. Before it
// waits for another run's lock, it finishes the batch, so that a waiting
// thread holds no lock and two runs never wait for each other. Once the
// disk is full, the run writes one record at a time: each thread finishes
// its batch, and then, alone, with no rewritten record held anywhere,
// writes a record and puts it in place, so that every record that fits on
// its own is tidied.
void work(Run* run)
{
    FilesWorker worker = {nullptr, {}, {}};
    std::unique_ptr<ReflowState> state(new ReflowState);
    worker.state = state.get();
    Batch batch = {{}, {}, 0};
    for (;;) {
        std::size_t i = run->next.fetch_add(1);
        if (i >= run->tasks->size()) {
            break;
        }
        bool alone = run->short_of_room.load();
        bool retried = false;
        for (;;) {
            std::unique_lock<std::mutex> writing_alone;
            if (alone) {
                finish_batch(run, &batch);
                writing_alone = std::unique_lock<std::mutex>(run->alone);
                wait_for_no_held_files(run);
            }
            PendingWrite pending;
            FileResult result = files_tidy_file(&worker, (*run->tasks)[i], run->settings,
                                                batch.writes.empty(), retried, &pending);
            if (result.outcome == FILE_BUSY) {
                finish_batch(run, &batch);
                continue;
            }
            if (result.outcome == FILE_NO_SPACE) {
                run->short_of_room.store(true);
                alone = true;
                retried = true;
                continue;
            }
            if (result.outcome != FILE_HELD) {
                publish(run, i, std::move(result));
                break;
            }
            batch.bytes += pending.size;
            batch.writes.push_back(std::move(pending));
            batch.tasks.push_back(i);
            run->held_files.fetch_add(1);
            if (alone || batch.writes.size() >= run->batch_files ||
                batch.bytes >= run->batch_bytes) {
                finish_batch(run, &batch);
            }
            break;
        }
    }
    finish_batch(run, &batch);
}

} // namespace

int main(int argc, char** argv)
{
    fs_command_line(&argc, &argv);
    Options options = parse_options(argc, argv);
    if (options.git_setup) {
        fs_start_run(true);
        int status = files_git_setup(options.paths.empty() ? "." : options.paths[0], options.global,
                                     options.limit);
        fs_end_run();
        return status;
    }
    if (options.git_filter) {
        fs_start_run(false);
        return files_git_filter(options.limit);
    }
    TidyMode mode = options.check ? TIDY_CHECK : options.diff ? TIDY_DIFF : TIDY_WRITE;
    std::size_t open_files = fs_start_run(mode == TIDY_WRITE);

    std::vector<FileTask> tasks;
    std::vector<std::string> errors;
    for (const std::string& path : options.paths) {
        files_collect(path, options.excludes, &tasks, &errors);
    }
    int status = FILES_OK;
    for (const std::string& error : errors) {
        program_message(FILES_MESSAGES, error.c_str(), nullptr);
        status = FILES_IO;
    }

    // A thread holds three files open for each write in its batch (the
    // record, its new file and that one's folder) and a few more: the
    // batches shrink, and at worst the threads too, to fit the files the
    // process may open.
    std::size_t spare = open_files > 64 ? open_files - 32 : 32;
    std::size_t jobs = options.jobs;
    if (jobs == 0) {
        jobs = std::max(1U, std::thread::hardware_concurrency());
    }
    jobs = std::min(
        {jobs, std::max<std::size_t>(1, tasks.size()), std::max<std::size_t>(1, spare / 5)});
    Run run;
    run.options = &options;
    run.settings = TidySettings{options.limit, options.force, mode};
    run.tasks = &tasks;
    // A batch bounds the time between reading a record and replacing it,
    // and the temporary files that a crash could leave; it is large enough
    // that its one flush costs little beside the rest.
    run.batch_files = std::max<std::size_t>(1, std::min<std::size_t>(64, (spare / jobs - 2) / 3));
    run.batch_bytes = std::size_t{8} << 20;
    run.results.resize(tasks.size());
    run.done.assign(tasks.size(), 0);
    run.next = 0;
    run.printed = 0;
    run.changed = run.unchanged = run.failed = run.not_records = run.cut_short = 0;
    run.status = status;
    run.stopped = false;
    run.short_of_room = false;
    run.held_files = 0;
    std::vector<std::thread> threads;
    for (std::size_t i = 1; i < jobs; i++) {
        threads.emplace_back(work, &run);
    }
    work(&run);
    for (std::thread& thread : threads) {
        thread.join();
    }
    fs_end_run();

    if (std::fflush(stdout) != 0 || std::ferror(stdout) != 0) {
        program_message(FILES_MESSAGES, reflow_result_message(REFLOW_RESULT_WRITE_ERROR, nullptr),
                        std::strerror(errno));
        run.status = std::max(run.status, static_cast<int>(FILES_IO));
    }
    if (mode == TIDY_WRITE &&
        (options.verbose || options.fail_on_change || fs_stderr_is_terminal())) {
        std::fprintf(stderr, "%zu tidied, %zu unchanged, %zu failed", run.changed, run.unchanged,
                     run.failed + errors.size());
        if (run.not_records != 0) {
            std::fprintf(stderr, "; %zu not game records, left as they are", run.not_records);
        }
        std::fputc('\n', stderr);
    }
    if (run.not_records != 0) {
        program_message(FILES_MESSAGES, FILES_NOT_RECORD_HINT, nullptr);
    }
    if (run.cut_short != 0) {
        program_message(FILES_MESSAGES, FILES_CUT_SHORT_HINT, nullptr);
    }
    return run.status;
}
