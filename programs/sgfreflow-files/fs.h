// SPDX-License-Identifier: MIT
// The file system as sgfreflow-files uses it to rewrite a record safely:
// opening a record without blocking and under an advisory lock, knowing
// whether it is still the file that was read, temporary files that a
// signal removes, replacing a record by one of them, writing over one in
// place, copying what a file carries besides its bytes, walking folders,
// and the command line and standard streams as the platform has them.
// fs_posix.cpp and walk_posix.cpp have it for POSIX systems,
// fs_windows.cpp and walk_windows.cpp for Windows; fs.cpp what both share.
// Nothing else in sgfreflow-files calls the system for these.
#ifndef SGFREFLOW_FILES_FS_H
#define SGFREFLOW_FILES_FS_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// An open file, and the separator that the walk puts between a folder
// and a name: the one difference of the platforms that the rest sees.
#ifdef _WIN32
struct FsFile {
    void* handle; // a HANDLE, nullptr when closed
};
constexpr FsFile FS_NO_FILE = {nullptr};
constexpr char FS_SEPARATOR = '\\';
#else
struct FsFile {
    int fd; // a descriptor, -1 when closed
};
constexpr FsFile FS_NO_FILE = {-1};
constexpr char FS_SEPARATOR = '/';
#endif

// What a file was when it was read: which file it is, and the size and
// times that any write or change of it moves.
struct FsStamp {
    std::uint64_t device;
    std::uint64_t inode;
    std::uint64_t size;
    std::int64_t modified_ns; // modification time, in nanoseconds
    std::int64_t changed_ns;  // status change time, in nanoseconds
    std::uint64_t links;      // its names (hard links)
    bool regular;             // a regular file, neither a folder nor a device
    bool read_only;           // Windows' read-only attribute: the record is left as it is
};

// Failures that are not the system's own errno values.
enum FsError {
    FS_NOT_REGULAR = -1, // "Not a regular file": a folder, a FIFO, a device
    FS_BUSY = -2,        // another run holds the record's lock
    FS_CHANGED = -3,     // the record changed, or was moved or deleted, since it was read
    FS_STOPPING = -4,    // a signal is ending the run: nothing more is written
    FS_READ_ONLY = -5,   // the record has Windows' read-only attribute
    FS_SET_ASIDE = -6,   // the record changed while it was replaced, and was kept aside
};

// The text of a system error (errno, or GetLastError() on Windows) or an
// FsError, for a message; fs_system_error_text has the system's own.
const char* fs_error_text(int error);
const char* fs_system_error_text(int error);

// Whether a system error says that the disk or a quota is full, and
// whether it says that no file is at the path.
bool fs_out_of_space(int error);
bool fs_is_missing(int error);

// Gives main the command line as UTF-8 (on Windows, from the UTF-16 one;
// elsewhere as it is).
void fs_command_line(int* argc, char*** argv);

// Whether standard error is a terminal (a console on Windows).
bool fs_stderr_is_terminal();

// Whether two stamps are of the same file in the same state.
bool fs_same_state(const FsStamp& a, const FsStamp& b);

// Sets up the process for a run: a write past a file-size limit or to a
// closed pipe fails with an error rather than ending the process, the
// soft limit of open files is raised to the hard one, and on Windows the
// standard streams are binary. When writes, SIGINT, SIGTERM, SIGHUP and SIGQUIT
// (those not ignored already; on Windows, Ctrl-C and the console's other
// events) remove every temporary file of the run and then end it as the
// signal would; call before any other thread starts. Returns how many
// files the process may hold open.
std::size_t fs_start_run(bool writes);

// What is ending the run, once a signal has come: the signal's name
// ("SIGTERM"), or on Windows the console's event ("Ctrl-C"); else nullptr.
const char* fs_stop_cause();

// Ends the run's use of the file system, before the process ends: when a
// signal has come, waits for it to end the process once the temporary
// files are removed, rather than ending it first with them left behind.
void fs_end_run();

// Opens the regular file at path for reading (following a final symbolic
// link only when follow), without blocking on a FIFO or a device, and
// takes its advisory lock, exclusive when exclusive, else shared; waits
// for it only when wait (FS_BUSY otherwise). The lock is held until the
// file is closed. Makes sure that path still names the file once the
// lock is held, and stamps it then. Returns 0, an errno value, or an
// FsError.
int fs_open_record(const std::string& path, bool follow, bool exclusive, bool wait, FsFile* file,
                   FsStamp* stamp);

// Reads all of file into *data (size_hint bytes expected). Returns 0 or
// the errno value.
int fs_read_all(FsFile file, std::size_t size_hint, std::string* data);

// Reads up to size bytes of file into buffer: *got of them, 0 at its end.
// Returns 0 or the system error.
int fs_read_some(FsFile file, char* buffer, std::size_t size, std::size_t* got);

// Closes file, if open.
void fs_close(FsFile* file);

// The folder of path, with its slash ("" for the current one), and the
// path that a symbolic link at path resolves to (path itself when it is
// none). Returns 0 or the errno value.
std::string fs_folder_of(const std::string& path);
int fs_resolve_link(const std::string& path, std::string* target);

// Creates a new, empty temporary file with a short name in folder and
// opens it for writing; the run removes it on a signal until it is
// replaced or discarded. Returns 0, an errno value, or FS_STOPPING.
int fs_create_temporary(const std::string& folder, FsFile* file, std::string* name);

// Writes data to file from its start. Returns 0 or the errno value.
int fs_write_all(FsFile file, const std::string& data);

// Gives to, from the record from: its owner (where the system allows),
// its extended attributes (access control lists and labels among them)
// and its mode. Fails only when an access control list cannot be copied.
// Returns 0 or the errno value.
int fs_copy_attributes(FsFile from, FsFile to);

// Flushes file to the disk, and with it, where fs_flush_is_whole, all of
// its file system (so that one flush serves a batch of files). Returns 0
// or the errno value.
int fs_flush(FsFile file);
bool fs_flush_is_whole();

// Puts the temporary file (open as fresh) in place of target, which was
// read as *record in the state stamp, as one step: unless target changed
// since, target is the new file afterwards and the old one is gone. An
// edit of the old file that comes while it is being replaced is found,
// and the old file is put back (on Linux and macOS). Either way the
// temporary name is gone. May close *record (Windows does, since it
// renames nothing over an open file). Returns 0, FS_CHANGED (target left
// as it is), FS_SET_ASIDE (target edited while it was replaced, and the
// edited file could not go back: it is kept at the temporary name), or a
// system error.
int fs_replace(const std::string& temporary, FsFile fresh, const std::string& target,
               FsFile* record, const FsStamp& stamp);

// Removes a temporary file that will not replace its record.
void fs_discard_temporary(const std::string& temporary);

// Keeps a temporary file that holds what would otherwise be lost: the run
// no longer removes it.
void fs_keep_temporary(const std::string& temporary);

// Writes data over the record at path itself, keeping its inode and so
// all its names, unless it changed since it was read as *record in the
// state stamp; on a failure puts old back, and *restored says whether it
// could (it may not, where rewriting bytes takes room). May close *record,
// as fs_replace. Returns 0, FS_CHANGED, FS_STOPPING, or the system error
// of the first failure.
int fs_overwrite(const std::string& path, FsFile* record, const FsStamp& stamp,
                 const std::string& data, const std::string& old, bool* restored);

// Puts the temporary file in place at target, where no file is: a file
// that is there already stays, and the temporary file is removed. Returns
// 0, EEXIST (ERROR_FILE_EXISTS on Windows), or the system error.
int fs_put_new(const std::string& temporary, const std::string& target);

// Makes the folder at path; one that is there already is no error.
// Returns 0 or the system error.
int fs_make_folder(const std::string& path);

// The full path of the running program, as the system found it
// (/proc/self/exe on Linux, GetModuleFileNameW on Windows), or "" when it
// cannot tell; on Windows with forward slashes, as git's shell takes it.
std::string fs_program_path();

// The value of the environment variable name, in UTF-8; "" when unset.
std::string fs_environment(const char* name);

// Runs git, found on the PATH, with arguments (git's own name not among
// them), its standard output in *out and its standard error passed on;
// *status is its exit status. Returns 0, or the system error of a git that
// could not be started.
int fs_run_git(const std::vector<std::string>& arguments, std::string* out, int* status);

// The folders that the walk reads.
enum FsKind {
    FS_FOLDER,  // a folder, not a link to one
    FS_LINK,    // a symbolic link, or on Windows a junction or other name surrogate
    FS_FILE,    // anything else: a file, a FIFO, a device
    FS_UNKNOWN, // the listing did not say (fs_stat_entry does)
};

// One name in a folder, as its listing gives it.
struct FsEntry {
    std::string name;
    FsKind kind;
    bool hidden; // Windows' hidden attribute (a leading dot is the walk's own rule)
};

// Which file a name leads to: device (volume serial number) and inode
// (file index).
struct FsIdentity {
    std::uint64_t device;
    std::uint64_t inode;
};

// A folder open for reading its names.
struct FsFolder;

// Opens the folder at path, following a link; or the folder name in
// parent, at path, without following one. Returns 0 or the system error.
int fs_open_folder(const std::string& path, FsFolder** folder);
int fs_open_subfolder(FsFolder* parent, const std::string& name, const std::string& path,
                      FsFolder** folder);

// Reads every name of folder but "." and "..". Returns 0 or the system
// error of a listing that stopped early (*entries holds what came first).
int fs_read_folder(FsFolder* folder, std::vector<FsEntry>* entries);

// What the name in folder is, without following a link, and which file.
int fs_stat_entry(FsFolder* folder, const std::string& name, FsKind* kind, FsIdentity* identity);

void fs_close_folder(FsFolder* folder);

// What path is, following a link, and which file.
int fs_stat_path(const std::string& path, FsKind* kind, FsIdentity* identity);

#endif
