// SPDX-License-Identifier: MIT
// One file of sgfreflow-files: opened without blocking and under its lock,
// read whole, refused unless it is a game record, tidied in memory by the
// engine, and written back only when the tidy bytes differ. The new bytes
// go to a temporary file beside the record, given what the record carries
// besides its bytes (owner, extended attributes, mode); a batch of those
// is flushed to the disk at once (a flush per file costs far more than the
// tidying) and each then replaces its record unless the record changed
// since it was read, so that the record is at every moment either its old
// or its new self and an edit made meanwhile is kept. A file with several
// hard links is written over in place instead, under the same lock, so
// that its names stay one file; its old bytes are first kept in a flushed
// file beside it, and a failed write puts them back, or, where even that
// fails, leaves that file and names it.
#include "files.h"

#include <algorithm>

namespace {

// The engine's output: appends each piece to the std::string in context.
void append(void* context, const unsigned char* data, std::size_t size)
{
    static_cast<std::string*>(context)->append(reinterpret_cast<const char*>(data), size);
}

FileResult failure(const std::string& path, int status, const char* what, const char* reason)
{
    return FileResult{FILE_FAILED, status, files_quote_name(path) + ": " + what + reason,
                      std::string()};
}

// A failure to read or write the file (what is "Read error: " or "Write
// error: "), or a change of it meanwhile, which is no error of either.
FileResult io_failure(const std::string& path, const char* what, int error)
{
    FileResult result =
        failure(path, FILES_IO, error == FS_CHANGED ? "" : what, fs_error_text(error));
    result.outcome = error == FS_STOPPING ? FILE_STOPPED : result.outcome;
    return result;
}

// A failure that left bytes of the record in the temporary file kept:
// what is said of it, then that file's name.
FileResult kept_failure(const std::string& path, const std::string& what, const std::string& kept)
{
    return failure(path, FILES_IO, what.c_str(), files_quote_name(kept).c_str());
}

// Whether input is a game record by its first bytes: "(" after a UTF-8
// byte-order mark and white space.
bool looks_like_record(const std::string& input)
{
    std::size_t at = input.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0;
    while (at < input.size() && (input[at] == ' ' || (input[at] >= '\t' && input[at] <= '\r'))) {
        at++;
    }
    return at < input.size() && input[at] == '(';
}

// The second reading: whether output, which differs from input, is a tidy
// form of it; the last byte of output is left out when it is the line feed
// kept at the end.
bool faithful(const std::string& input, const std::string& output, bool kept_line_feed)
{
#if defined(SGFREFLOW_BENCH_UNVERIFIED)
    // The benchmarks' build without the second reading, to time it.
    static_cast<void>(input);
    static_cast<void>(output);
    static_cast<void>(kept_line_feed);
    return true;
#else
    return reflow_verify(reinterpret_cast<const unsigned char*>(input.data()), input.size(),
                         reinterpret_cast<const unsigned char*>(output.data()),
                         output.size() - (kept_line_feed ? 1 : 0));
#endif
}

// Writes the tidy bytes of the record open as file (named path), read in
// the state stamp, to a temporary file beside target, ready to replace it: in
// *pending, holding the record's lock. Returns 0, or the errno value or
// FsError, with nothing left behind.
int prepare_file(const std::string& path, const std::string& target, FsFile* file,
                 const FsStamp& stamp, const std::string& data, PendingWrite* pending)
{
    FsFile fresh = FS_NO_FILE;
    std::string temporary;
    int error = fs_create_temporary(fs_folder_of(target), &fresh, &temporary);
    if (error != 0) {
        return error;
    }
    error = fs_write_all(fresh, data);
    if (error == 0) {
        error = fs_copy_attributes(*file, fresh);
    }
    if (error != 0) {
        fs_close(&fresh);
        fs_discard_temporary(temporary);
        return error;
    }
    *pending = PendingWrite{*file, stamp, fresh, temporary, target, path, data.size()};
    *file = FS_NO_FILE;
    return 0;
}

// Writes old to a new temporary file beside path and flushes it, named
// *kept, before the record is written over. Returns 0, or the errno value
// or FsError, with nothing left behind.
int keep_old_bytes(const std::string& path, const std::string& old, std::string* kept)
{
    FsFile copy = FS_NO_FILE;
    int error = fs_create_temporary(fs_folder_of(path), &copy, kept);
    if (error != 0) {
        return error;
    }
    error = fs_write_all(copy, old);
    if (error == 0) {
        error = fs_flush(copy);
    }
    fs_close(&copy);
    if (error != 0) {
        fs_discard_temporary(*kept);
    }
    return error;
}

} // namespace

TidyVerdict files_tidy_bytes(ReflowState* state, std::int16_t line_limit, bool force,
                             const std::string& input, std::string* output, const char** refusal)
{
    output->clear();
    *refusal = nullptr;
    const auto* bytes = reinterpret_cast<const unsigned char*>(input.data());
    reflow_start(state, line_limit, ReflowOutput{append, output});
    if (reflow_chars(state, bytes, input.size()) == REFLOW_REFUSED ||
        reflow_finish(state) == REFLOW_REFUSED) {
        *refusal = reflow_refused_message(state);
        return TIDY_REFUSED_ENCODING;
    }
    TidyVerdict verdict = TIDY_DONE;
    if (!force && !looks_like_record(input)) {
        verdict = TIDY_NOT_A_RECORD;
    } else if (!force && reflow_ended_in_value(state)) {
        verdict = TIDY_CUT_SHORT;
    }
    if (verdict != TIDY_DONE) {
        output->clear();
        return verdict;
    }
    // A record that ended with a line feed, as editors save it, keeps one.
    bool kept_line_feed =
        !input.empty() && input.back() == '\n' && (output->empty() || output->back() != '\n');
    if (kept_line_feed) {
        output->push_back('\n');
    }
    // Before the tidy bytes go anywhere, a record that would change is read
    // again, so that a fault of the engine is never written over it.
    if (*output != input && !faithful(input, *output, kept_line_feed)) {
        output->clear();
        return TIDY_FAULTY;
    }
    return TIDY_DONE;
}

FileResult files_tidy_file(FilesWorker* worker, const FileTask& task, const TidySettings& settings,
                           bool may_wait, bool last_try, PendingWrite* pending)
{
    const std::string& path = task.path;
    bool writes = settings.mode == TIDY_WRITE;
    FsFile file = FS_NO_FILE;
    FsStamp stamp = {};
    int error = fs_open_record(path, task.named, writes, may_wait, &file, &stamp);
    if (error == FS_BUSY) {
        return FileResult{FILE_BUSY, FILES_OK, std::string(), std::string()};
    }
    if (error != 0) {
        return io_failure(path, "Read error: ", error);
    }
    error = fs_read_all(file, static_cast<std::size_t>(stamp.size), &worker->input);
    if (error != 0) {
        fs_close(&file);
        return io_failure(path, "Read error: ", error);
    }

    const char* refusal = nullptr;
    TidyVerdict verdict = files_tidy_bytes(worker->state, settings.limit, settings.force,
                                           worker->input, &worker->output, &refusal);
    FileResult result = {FILE_UNCHANGED, FILES_OK, std::string(), std::string()};
    if (verdict == TIDY_REFUSED_ENCODING) {
        result = failure(path, FILES_ENCODING, refusal, "");
    } else if (verdict == TIDY_NOT_A_RECORD) {
        result = failure(path, FILES_IO, "Not a game record", "");
    } else if (verdict == TIDY_CUT_SHORT) {
        result = failure(path, FILES_IO, "Cut short inside a value", "");
    } else if (verdict == TIDY_FAULTY) {
        result = failure(path, FILES_INTERNAL, FILES_FAULTY_MESSAGE, "");
    } else if (worker->output != worker->input) {
        result.outcome = FILE_CHANGED;
        if (settings.mode == TIDY_DIFF) {
            files_unified_diff(path, worker->input, worker->output, &result.text);
        }
    }
    if (result.outcome == FILE_CHANGED && writes && stamp.read_only) {
        result = failure(path, FILES_IO, fs_error_text(FS_READ_ONLY), "");
    }
    if (result.outcome != FILE_CHANGED || !writes) {
        fs_close(&file);
        return result;
    }

    // The tidy bytes have passed their second reading in files_tidy_bytes.
    if (stamp.links > 1) {
        std::string kept;
        bool restored = true;
        error = keep_old_bytes(path, worker->input, &kept);
        if (error == 0) {
            error = fs_overwrite(path, &file, stamp, worker->output, worker->input, &restored);
            if (restored) {
                fs_discard_temporary(kept);
            } else {
                fs_keep_temporary(kept);
            }
        }
        fs_close(&file);
        if (!restored) {
            // Half written: no second try, which would read it so.
            return kept_failure(path,
                                std::string("Write error: ") + fs_error_text(error) +
                                    "; half written, its old bytes are in ",
                                kept);
        }
    } else {
        // A link named on the command line stays a link: its target is
        // the file replaced.
        std::string target = path;
        error = task.named ? fs_resolve_link(path, &target) : 0;
        if (error == 0) {
            error = prepare_file(path, target, &file, stamp, worker->output, pending);
        }
        fs_close(&file);
        if (error == 0) {
            return FileResult{FILE_HELD, FILES_OK, std::string(), std::string()};
        }
    }
    if (fs_out_of_space(error) && !last_try) {
        return FileResult{FILE_NO_SPACE, FILES_OK, std::string(), std::string()};
    }
    if (error != 0) {
        return io_failure(path, "Write error: ", error);
    }
    return result;
}

std::vector<FileResult> files_finish_writes(std::vector<PendingWrite>* writes)
{
    std::vector<int> errors(writes->size(), 0);
    // Where one flush writes a whole file system, one for each of them
    // writes every file of the batch.
    bool whole = fs_flush_is_whole();
    std::vector<std::uint64_t> flushed;
    for (std::size_t i = 0; i < writes->size(); i++) {
        PendingWrite& write = (*writes)[i];
        if (!whole) {
            errors[i] = fs_flush(write.fresh);
            continue;
        }
        if (std::find(flushed.begin(), flushed.end(), write.stamp.device) != flushed.end()) {
            continue;
        }
        flushed.push_back(write.stamp.device);
        int error = fs_flush(write.fresh);
        for (std::size_t j = i; j < writes->size() && error != 0; j++) {
            if ((*writes)[j].stamp.device == write.stamp.device) {
                errors[j] = error;
            }
        }
    }
    for (std::size_t i = 0; i < writes->size(); i++) {
        PendingWrite& write = (*writes)[i];
        if (errors[i] == 0) {
            errors[i] =
                fs_replace(write.temporary, write.fresh, write.target, &write.record, write.stamp);
        } else {
            fs_discard_temporary(write.temporary);
        }
        fs_close(&write.fresh);
        fs_close(&write.record);
    }
    std::vector<FileResult> results;
    for (std::size_t i = 0; i < writes->size(); i++) {
        const PendingWrite& write = (*writes)[i];
        if (errors[i] == FS_SET_ASIDE) {
            results.push_back(
                kept_failure(write.path, fs_error_text(FS_SET_ASIDE), write.temporary));
        } else {
            results.push_back(errors[i] == 0 ? FileResult{FILE_CHANGED, FILES_OK, {}, {}}
                                             : io_failure(write.path, "Write error: ", errors[i]));
        }
    }
    return results;
}
