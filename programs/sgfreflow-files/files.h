// SPDX-License-Identifier: MIT
// What the parts of sgfreflow-files share: finding the records under the
// paths it is given, tidying one file in place, the diff of a record and
// its tidy form, how names are matched and shown, and git's long-running
// filter. The file system's side is fs.h's.
#ifndef SGFREFLOW_FILES_H
#define SGFREFLOW_FILES_H

#include "fs.h"
#include "messages.h"

#include <sgfreflow/reflow.h>

#include <cstdint>
#include <string>
#include <vector>

// Exit statuses, one per kind of outcome; when several kinds happen in one
// run, the highest number wins. What reflow_record makes of a record has
// its status from reflow_result_status (3 for no game record, 4 for UTF-16
// or UTF-32, 5 for tidy bytes that failed their second reading).
enum FilesStatus {
    FILES_OK = 0,
    FILES_CHANGES = 1, // --check or --diff: at least one file would change
    FILES_USAGE = 2,   // a wrong command line
    FILES_IO = 3,      // a file, folder or stream could not be read or written
};

// Said once, after a run that left files that are no game record as they
// are: the way to leave them out, or to tidy them.
inline const char FILES_NOT_RECORD_HINT[] =
    "Files that are no game record are left as they are; --exclude GLOB leaves them out, "
    "--force tidies them";

// Said once, after a run that met records cut short: the way to leave them
// out, also in a pre-commit hook, or to tidy them.
inline const char FILES_CUT_SHORT_HINT[] =
    "Records cut short may be damaged and are left as they are; --exclude GLOB leaves them out "
    "(exclude: in .pre-commit-config.yaml), --force tidies them";

// Every message is one line.
inline const MessageStyle FILES_MESSAGES = {message_put_stderr, "\n"};

// A path left out by --exclude, as a line of .gitignore leaves it out.
struct ExcludePattern {
    std::string glob; // without the slashes that say what it matches
    bool anchored;    // matches the whole path below the folder given, not a name in it
    bool folders;     // matches folders only (it ended with a slash)
    bool blank;       // a comment, or blank once its trailing spaces go: matches nothing
};

// Reads a --exclude value.
ExcludePattern files_exclude_pattern(const std::string& text);

// Whether path, relative to the folder given (a folder when folder), is
// left out by one of patterns.
bool files_excluded(const std::vector<ExcludePattern>& patterns, const std::string& path,
                    bool folder);

// A record to tidy, as the command line or the walk named it.
struct FileTask {
    std::string path;
    bool named; // given on the command line (a symbolic link is followed)
};

// Appends to tasks the records that path names: the file itself, or every
// file under the folder whose name ends in ".sgf" in any letter case,
// without following symbolic links and skipping hidden folders and what
// excludes leaves out, in the order of their names. A file reached by
// several names (hard links, or a link named on the command line) is
// taken once, under the first name met. Each path that cannot be read is
// reported in errors as a whole message.
void files_collect(const std::string& path, const std::vector<ExcludePattern>& excludes,
                   std::vector<FileTask>* tasks, std::vector<std::string>* errors);

// path as messages and lists show it: as it is, or, when it holds a
// control byte, a double quote or a backslash, in double quotes with C's
// escapes, as git quotes a path.
std::string files_quote_name(const std::string& path);

// Appends to *out the unified diff (diff -u, three lines of context) that
// turns old into now, with the file names a/PATH and b/PATH.
void files_unified_diff(const std::string& path, const std::string& old, const std::string& now,
                        std::string* out);

// The options of reflow_record for a record at line_limit: a game record
// only unless force, with the final line feed it ended with, and its tidy
// bytes read again before they count.
ReflowRecordOptions files_record_options(long line_limit, bool force);

// An output of reflow_record that appends each piece to *text.
ReflowOutput files_string_output(std::string* text);

// One worker's engine and buffers, reused from file to file.
struct FilesWorker {
    ReflowState* state; // on the heap: about 96 KiB
    std::string input;
    std::string output;
};

enum TidyMode {
    TIDY_WRITE, // rewrite the records that change
    TIDY_CHECK, // only say which would change
    TIDY_DIFF,  // only print how each would change
};

struct TidySettings {
    long limit;
    bool force; // tidy what is no game record, too
    TidyMode mode;
};

// What became of one file.
enum FileOutcome {
    FILE_UNCHANGED,
    FILE_CHANGED,
    FILE_FAILED,
    FILE_NOT_RECORD, // no game record: left as it is, which is no failure
    FILE_CUT_SHORT,  // a record cut short: left as it is, a failure
    FILE_HELD,       // its new bytes wait in a PendingWrite
    FILE_BUSY,       // another run holds it: finish the writes held, then wait for it
    FILE_NO_SPACE,   // the disk is full: finish the writes held, then try again
    FILE_STOPPED,    // a signal is ending the run: left as it was, and said once for the run
};

struct FileResult {
    FileOutcome outcome;
    int status;          // when it failed: FILES_IO, or reflow_result_status's
    std::string message; // "PATH: Read error: ..." when it failed, or is no record
    std::string text;    // the diff, with --diff
};

// A record's new bytes, written to a temporary file beside it that is yet
// to be flushed to the disk and to replace it.
struct PendingWrite {
    FsFile record;         // the record, open and locked until replaced
    FsStamp stamp;         // the record as it was read
    FsFile fresh;          // the temporary file
    std::string temporary; // its name
    std::string target;    // the name it replaces
    std::string path;      // the record's name in messages
    std::size_t size;      // its bytes
};

// Reads the file, tidies it and, when writing, writes it anew when the
// tidy bytes differ: a file with several hard links in place, any other
// to a temporary file left in *pending (FILE_HELD) for
// files_finish_writes. Waits for another run's lock only when may_wait;
// on a full disk gives up for good only when last_try. A file that fails
// is left as it was.
FileResult files_tidy_file(FilesWorker* worker, const FileTask& task, const TidySettings& settings,
                           bool may_wait, bool last_try, PendingWrite* pending);

// Flushes the temporary files of writes to the disk (once per file system
// where the system can) and puts each in place of its record unless the
// record changed since it was read, so that a crash leaves every record
// either old or new. Returns what became of each, in order: a failed one
// leaves its record as it was. Closes every file of writes.
std::vector<FileResult> files_finish_writes(std::vector<PendingWrite>* writes);

// Speaks git's long-running filter protocol, version 2, on standard input
// and output until git closes the pipe: "clean" tidies a game record at
// line_limit and hands anything else back as it is, "smudge" passes the
// content through. Returns the exit status.
int files_git_filter(long line_limit);

// Sets git up to store records tidy through files_git_filter at
// line_limit: the attribute line in the .gitattributes of the work tree
// that holds path, and the filter, by this program's full path, in that
// clone's configuration; when global, the line in the user's attributes
// file and the filter in the user's configuration. Leaves what is set
// already, says each step on standard output, and returns the exit
// status.
int files_git_setup(const std::string& path, bool global, long line_limit);

#endif
