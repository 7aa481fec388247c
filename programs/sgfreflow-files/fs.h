// SPDX-License-Identifier: MIT
// The file system as sgfreflow-files uses it to rewrite a record safely:
// opening a record without blocking and under an advisory lock, knowing
// whether it is still the file that was read, temporary files that a
// signal removes, replacing a record by one of them, writing over one in
// place, and copying what a file carries besides its bytes. fs_posix.cpp
// has it for POSIX systems; nothing else in sgfreflow-files calls the
// system for these.
#ifndef SGFREFLOW_FILES_FS_H
#define SGFREFLOW_FILES_FS_H

#include <cstddef>
#include <cstdint>
#include <string>

// An open file: a descriptor on POSIX systems, -1 when closed.
struct FsFile {
    int fd;
};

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
};

// Failures that are not the system's own errno values.
enum FsError {
    FS_NOT_REGULAR = -1, // "Not a regular file": a folder, a FIFO, a device
    FS_BUSY = -2,        // another run holds the record's lock
    FS_CHANGED = -3,     // the record changed, or was moved or deleted, since it was read
    FS_STOPPING = -4,    // a signal is ending the run: nothing more is written
};

// The text of an errno value or an FsError, for a message.
const char* fs_error_text(int error);

// Whether two stamps are of the same file in the same state.
bool fs_same_state(const FsStamp& a, const FsStamp& b);

// Sets up the process for a run: a write past a file-size limit or to a
// closed pipe fails with an error rather than ending the process, and the
// soft limit of open files is raised to the hard one. When writes,
// SIGINT, SIGTERM and SIGHUP (those not ignored already) remove every
// temporary file of the run and then end it as the signal would; call
// before any other thread starts. Returns how many files the process may
// hold open.
std::size_t fs_start_run(bool writes);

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
// read as record in the state stamp, as one step: unless target changed
// since, target is the new file afterwards and the old one is gone. An
// edit of the old file that comes while it is being replaced is found,
// and the old file is put back. Either way the temporary name is gone.
// Returns 0, FS_CHANGED (target left as it is), or an errno value.
int fs_replace(const std::string& temporary, FsFile fresh, const std::string& target, FsFile record,
               const FsStamp& stamp);

// Removes a temporary file that will not replace its record.
void fs_discard_temporary(const std::string& temporary);

// Writes data over the record at path itself, keeping its inode and so
// all its names, unless it changed since it was read as record in the
// state stamp; on a failure puts old back. Returns 0, FS_CHANGED,
// FS_STOPPING, or the errno value of the first failure.
int fs_overwrite(const std::string& path, FsFile record, const FsStamp& stamp,
                 const std::string& data, const std::string& old);

#endif
