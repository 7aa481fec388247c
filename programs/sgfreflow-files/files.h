// SPDX-License-Identifier: MIT
// What the parts of sgfreflow-files share: finding the records under the
// paths it is given, tidying one file in place, and git's long-running
// filter. POSIX only.
#ifndef SGFREFLOW_FILES_H
#define SGFREFLOW_FILES_H

#include "messages.h"
#include <sgfreflow/reflow.hpp>

#include <cstdint>
#include <string>
#include <vector>

// Exit statuses, one per kind of outcome; when several kinds happen in one
// run, the highest number wins.
enum FilesStatus {
    FILES_OK = 0,
    FILES_CHANGES = 1,  // --check: at least one file would change
    FILES_USAGE = 2,    // a wrong command line or an invalid limit
    FILES_IO = 3,       // a file, folder or stream could not be read or written
    FILES_ENCODING = 4, // a record in UTF-16 or UTF-32
};

// Every message is one line.
inline const MessageStyle FILES_MESSAGES = {message_put_stderr, "\n"};

// A record to tidy, as the command line or the walk named it.
struct FileTask {
    std::string path;
    bool named; // given on the command line (a symbolic link is followed)
};

// Appends to tasks the records that path names: the file itself, or every
// file under the folder whose name ends in ".sgf" in any letter case,
// without following symbolic links and skipping hidden folders, in the
// order of their names. A file reached by several names (hard links, or a
// link named on the command line) is taken once, under the first name met.
// Each path that cannot be read is reported in errors as a whole message.
void files_collect(const std::string& path, std::vector<FileTask>* tasks,
                   std::vector<std::string>* errors);

// One worker's engine and buffers, reused from file to file.
struct FilesWorker {
    ReflowState* state; // on the heap: about 96 KiB
    std::string input;
    std::string output;
};

// What became of one file.
enum FileOutcome { FILE_UNCHANGED, FILE_CHANGED, FILE_FAILED };

struct FileResult {
    FileOutcome outcome;
    int status;          // FILES_IO or FILES_ENCODING when it failed
    std::string message; // "PATH: Read error: ..." when it failed
};

// A record's new bytes, written to a temporary file beside it that is yet
// to be flushed to the disk and renamed over it.
struct PendingWrite {
    bool held;            // there is such a file
    std::uint64_t device; // of the folder, for one flush per file system
    std::string temporary;
    std::string target;
};

// Reads the file, tidies it and, unless check, writes it anew when the
// tidy bytes differ: a file with several hard links in place, any other
// to a temporary file left in *pending (held) for files_finish_writes.
// A file that fails is left as it was.
FileResult files_tidy_file(FilesWorker* worker, const FileTask& task, std::int16_t line_limit,
                           bool check, PendingWrite* pending);

// Flushes the temporary files of writes to the disk (once per file system
// where the system can) and renames each over its record, so that a crash
// leaves every record either old or new. Returns the errno of each write
// that failed, or 0, in order; a failed one leaves its record as it was.
std::vector<int> files_finish_writes(const std::vector<PendingWrite>& writes);

// Speaks git's long-running filter protocol, version 2, on standard input
// and output until git closes the pipe: "clean" tidies at line_limit,
// "smudge" passes the content through. Returns the exit status.
int files_git_filter(std::int16_t line_limit);

#endif
