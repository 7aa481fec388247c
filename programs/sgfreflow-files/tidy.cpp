// SPDX-License-Identifier: MIT
// One file of sgfreflow-files: opened without blocking and under its lock,
// read whole, tidied in memory by reflow_record (which refuses what is no
// game record), and written back only when the tidy bytes differ. The new bytes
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

// reflow_record's output: appends each piece to the std::string in context.
void append(void* context, const unsigned char* data, std::size_t size)
{
    static_cast<std::string*>(context)->append(reinterpret_cast<const char*>(data), size);
}

FileResult failure(const std::string& path, int status, const char* what, const char* reason)
{
    return FileResult{FILE_FAILED, status, files_quote_name(path) + ": " + what + reason,
                      std::string()};
}

// A failure to read or write the file (what is REFLOW_RESULT_READ_ERROR or
// REFLOW_RESULT_WRITE_ERROR), or a change of it meanwhile, which is no
// error of either.
FileResult io_failure(const std::string& path, ReflowResult what, int error)
{
    FileResult result = failure(path, reflow_result_status(what),
                                error == FS_CHANGED ? "" : reflow_result_message(what, nullptr),
                                fs_error_text(error));
    result.outcome = error == FS_STOPPING ? FILE_STOPPED : result.outcome;
    return result;
}

// A failure that left bytes of the record in the temporary file kept:
// what is said of it, then that file's name.
FileResult kept_failure(const std::string& path, const std::string& what, const std::string& kept)
{
    return failure(path, FILES_IO, what.c_str(), files_quote_name(kept).c_str());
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

ReflowOutput files_string_output(std::string* text)
{
    return ReflowOutput{append, text};
}

ReflowRecordOptions files_record_options(long line_limit, bool force)
{
    ReflowRecordOptions options;
    reflow_record_defaults(&options);
    options.limit = line_limit;
    options.keep_final_line_feed = true;
    options.records_only = !force;
#if defined(SGFREFLOW_BENCH_UNVERIFIED)
    // The benchmarks' build without the second reading, to time it.
    options.verify = false;
#endif
    return options;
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
        return io_failure(path, REFLOW_RESULT_READ_ERROR, error);
    }
    error = fs_read_all(file, static_cast<std::size_t>(stamp.size), &worker->input);
    if (error != 0) {
        fs_close(&file);
        return io_failure(path, REFLOW_RESULT_READ_ERROR, error);
    }

    // A check wants the result alone; the others, the tidy bytes too.
    worker->output.clear();
    ReflowOutput output = {nullptr, nullptr};
    if (settings.mode != TIDY_CHECK) {
        output = files_string_output(&worker->output);
    }
    ReflowRecordOptions options = files_record_options(settings.limit, settings.force);
    ReflowResult tidied =
        reflow_record(worker->state, reinterpret_cast<const unsigned char*>(worker->input.data()),
                      worker->input.size(), &options, output);
    FileResult result = {FILE_UNCHANGED, FILES_OK, std::string(), std::string()};
    if (tidied == REFLOW_RESULT_TIDIED) {
        result.outcome = FILE_CHANGED;
        if (settings.mode == TIDY_DIFF) {
            files_unified_diff(path, worker->input, worker->output, &result.text);
        }
    } else if (tidied == REFLOW_RESULT_NOT_A_RECORD) {
        // Nothing to tidy: counted apart from failures, and no error.
        result.outcome = FILE_NOT_RECORD;
        result.message = files_quote_name(path) + ": " +
                         reflow_result_message(tidied, worker->state) + ", left as it is";
    } else if (tidied != REFLOW_RESULT_UNCHANGED) {
        result = failure(path, reflow_result_status(tidied),
                         reflow_result_message(tidied, worker->state), "");
        if (tidied == REFLOW_RESULT_CUT_SHORT) {
            result.outcome = FILE_CUT_SHORT;
        }
    }
    if (result.outcome == FILE_CHANGED && writes && stamp.read_only) {
        result = failure(path, FILES_IO, fs_error_text(FS_READ_ONLY), "");
    }
    if (result.outcome != FILE_CHANGED || !writes) {
        fs_close(&file);
        return result;
    }

    // The tidy bytes have passed their second reading in reflow_record.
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
                                reflow_result_message(REFLOW_RESULT_WRITE_ERROR, nullptr) +
                                    std::string(fs_error_text(error)) +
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
        return io_failure(path, REFLOW_RESULT_WRITE_ERROR, error);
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
            results.push_back(errors[i] == 0
                                  ? FileResult{FILE_CHANGED, FILES_OK, {}, {}}
                                  : io_failure(write.path, REFLOW_RESULT_WRITE_ERROR, errors[i]));
        }
    }
    return results;
}
