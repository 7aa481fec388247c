// SPDX-License-Identifier: MIT
// The records under the paths given to sgfreflow-files: a path that names a
// file is that file, whatever its name; a folder is walked for files whose
// names end in ".sgf" in any letter case. The walk follows no symbolic link
// (nor, on Windows, a junction) and skips hidden folders (".git" and the
// like, and on Windows those with the hidden attribute) and what --exclude
// leaves out, and takes each folder's entries in the order of their names
// (as UTF-8 bytes), so that runs list files alike on every platform. A
// FIFO or a device named like a record is taken too, so that the tidying
// names it and refuses it. The folders are read through fs.h.
#include "files.h"

#include <algorithm>
#include <cstring>
#include <set>
#include <utility>

namespace {

// The files taken so far, by device and inode.
std::set<std::pair<std::uint64_t, std::uint64_t>> seen;

// Whether name ends in ".sgf", in any letter case.
bool is_record_name(const std::string& name)
{
    std::size_t size = name.size();
    if (size < 4 || name[size - 4] != '.') {
        return false;
    }
    const char* end = name.c_str() + size - 3;
    return (end[0] | 0x20) == 's' && (end[1] | 0x20) == 'g' && (end[2] | 0x20) == 'f';
}

// Whether the walk looks further at an entry of a listing: folders that
// are not hidden, and what may be a record; never a link.
bool wanted(const FsEntry& entry)
{
    switch (entry.kind) {
    case FS_FOLDER:
        return entry.name[0] != '.' && !entry.hidden;
    case FS_LINK:
        return false;
    case FS_FILE:
        return is_record_name(entry.name);
    default:
        return true;
    }
}

// Takes the file unless it was taken already under another name.
void take(const std::string& path, const FsIdentity& identity, bool named,
          std::vector<FileTask>* tasks)
{
    if (seen.insert({identity.device, identity.inode}).second) {
        tasks->push_back(FileTask{path, named});
    }
}

std::string read_error(const std::string& path, int error)
{
    return files_quote_name(path) + ": Read error: " + fs_error_text(error);
}

// Walks the folder at path (already open as folder, which it closes);
// relative is path below the folder given ("" for that one).
void walk(const std::string& path, FsFolder* folder, const std::string& relative,
          const std::vector<ExcludePattern>& excludes, std::vector<FileTask>* tasks,
          std::vector<std::string>* errors)
{
    std::vector<FsEntry> entries;
    int error = fs_read_folder(folder, &entries);
    if (error != 0) {
        errors->push_back(read_error(path, error));
    }
    entries.erase(std::remove_if(entries.begin(), entries.end(),
                                 [](const FsEntry& entry) { return !wanted(entry); }),
                  entries.end());
    std::sort(entries.begin(), entries.end(),
              [](const FsEntry& a, const FsEntry& b) { return a.name < b.name; });
    char last = path.back();
    std::string prefix = last == '/' || last == FS_SEPARATOR ? path : path + FS_SEPARATOR;
    for (const FsEntry& entry : entries) {
        const std::string& name = entry.name;
        std::string child = prefix + name;
        std::string below = relative;
        if (!below.empty()) {
            below += '/';
        }
        below += name;
        FsKind kind = FS_UNKNOWN;
        FsIdentity identity = {};
        error = fs_stat_entry(folder, name, &kind, &identity);
        if (error != 0) {
            errors->push_back(read_error(child, error));
        } else if (kind == FS_FOLDER) {
            if (name[0] == '.' || entry.hidden || files_excluded(excludes, below, true)) {
                continue;
            }
            FsFolder* inner = nullptr;
            error = fs_open_subfolder(folder, name, child, &inner);
            if (error != 0) {
                errors->push_back(read_error(child, error));
            } else {
                walk(child, inner, below, excludes, tasks, errors);
            }
        } else if (kind != FS_LINK && is_record_name(name) &&
                   !files_excluded(excludes, below, false)) {
            take(child, identity, false, tasks);
        }
    }
    fs_close_folder(folder);
}

// Whether a path named on the command line is left out: it, or a folder
// it is in, matches a pattern, as a path relative to the current folder.
bool named_path_excluded(const std::vector<ExcludePattern>& excludes, std::string path, bool folder)
{
    std::replace(path.begin(), path.end(), FS_SEPARATOR, '/');
    while (path.compare(0, 2, "./") == 0) {
        path.erase(0, path.find_first_not_of('/', 2));
    }
    path.erase(0, std::min(path.find_first_not_of('/'), path.size()));
    while (path.size() > 1 && path.back() == '/') {
        path.pop_back();
    }
    for (std::size_t slash = path.find('/'); slash != std::string::npos;
         slash = path.find('/', slash + 1)) {
        if (files_excluded(excludes, path.substr(0, slash), true)) {
            return true;
        }
    }
    return !path.empty() && path != "." && files_excluded(excludes, path, folder);
}

} // namespace

void files_collect(const std::string& path, const std::vector<ExcludePattern>& excludes,
                   std::vector<FileTask>* tasks, std::vector<std::string>* errors)
{
    // A path on the command line is followed when it is a link.
    FsKind kind = FS_UNKNOWN;
    FsIdentity identity = {};
    int error = fs_stat_path(path, &kind, &identity);
    if (error != 0) {
        errors->push_back(read_error(path, error));
        return;
    }
    if (named_path_excluded(excludes, path, kind == FS_FOLDER)) {
        return;
    }
    if (kind != FS_FOLDER) {
        take(path, identity, true, tasks);
        return;
    }
    FsFolder* folder = nullptr;
    error = fs_open_folder(path, &folder);
    if (error != 0) {
        errors->push_back(read_error(path, error));
        return;
    }
    walk(path, folder, std::string(), excludes, tasks, errors);
}
