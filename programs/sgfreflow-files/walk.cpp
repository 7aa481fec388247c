// SPDX-License-Identifier: MIT
// The records under the paths given to sgfreflow-files: a path that names a
// file is that file, whatever its name; a folder is walked for files whose
// names end in ".sgf" in any letter case. The walk follows no symbolic link
// and skips hidden folders (".git" and the like) and what --exclude leaves
// out, and takes each folder's entries in the order of their names, so that
// runs list files alike. A FIFO or a device named like a record is taken
// too, so that the tidying names it and refuses it.
#include "files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <set>
#include <utility>

namespace {

// The files taken so far, by device and inode.
std::set<std::pair<dev_t, ino_t>> seen;

// Whether name ends in ".sgf", in any letter case.
bool is_record_name(const char* name)
{
    std::size_t size = std::strlen(name);
    if (size < 4 || name[size - 4] != '.') {
        return false;
    }
    const char* end = name + size - 3;
    return (end[0] | 0x20) == 's' && (end[1] | 0x20) == 'g' && (end[2] | 0x20) == 'f';
}

// Takes the file unless it was taken already under another name.
void take(const std::string& path, const struct stat& info, bool named,
          std::vector<FileTask>* tasks)
{
    if (seen.insert({info.st_dev, info.st_ino}).second) {
        tasks->push_back(FileTask{path, named});
    }
}

std::string read_error(const std::string& path, int error)
{
    return files_quote_name(path) + ": Read error: " + std::strerror(error);
}

// Walks the folder at path (already open as fd, which it closes); relative
// is path below the folder given ("" for that one).
void walk(const std::string& path, int fd, const std::string& relative,
          const std::vector<ExcludePattern>& excludes, std::vector<FileTask>* tasks,
          std::vector<std::string>* errors)
{
    DIR* folder = fdopendir(fd);
    if (folder == nullptr) {
        errors->push_back(read_error(path, errno));
        close(fd);
        return;
    }
    std::vector<std::string> names;
    errno = 0;
    while (const dirent* entry = readdir(folder)) {
        const char* name = entry->d_name;
        if (name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'))) {
            continue;
        }
        // Without a type from readdir, every entry is looked at below.
        bool wanted = entry->d_type == DT_DIR ? name[0] != '.'
                      : entry->d_type == DT_LNK
                          ? false
                          : entry->d_type == DT_UNKNOWN || is_record_name(name);
        if (wanted) {
            names.emplace_back(name);
        }
    }
    if (errno != 0) {
        errors->push_back(read_error(path, errno));
    }
    std::sort(names.begin(), names.end());
    std::string prefix = path.back() == '/' ? path : path + "/";
    for (const std::string& name : names) {
        std::string child = prefix + name;
        std::string below = relative;
        if (!below.empty()) {
            below += '/';
        }
        below += name;
        struct stat info;
        if (fstatat(dirfd(folder), name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
            errors->push_back(read_error(child, errno));
        } else if (S_ISDIR(info.st_mode)) {
            if (name[0] == '.' || files_excluded(excludes, below, true)) {
                continue;
            }
            int child_fd = openat(dirfd(folder), name.c_str(),
                                  O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (child_fd < 0) {
                errors->push_back(read_error(child, errno));
            } else {
                walk(child, child_fd, below, excludes, tasks, errors);
            }
        } else if (!S_ISLNK(info.st_mode) && is_record_name(name.c_str()) &&
                   !files_excluded(excludes, below, false)) {
            take(child, info, false, tasks);
        }
    }
    closedir(folder);
}

// Whether a path named on the command line is left out: it, or a folder
// it is in, matches a pattern, as a path relative to the current folder.
bool named_path_excluded(const std::vector<ExcludePattern>& excludes, std::string path, bool folder)
{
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
    struct stat info;
    if (stat(path.c_str(), &info) != 0) {
        errors->push_back(read_error(path, errno));
        return;
    }
    if (named_path_excluded(excludes, path, S_ISDIR(info.st_mode))) {
        return;
    }
    if (!S_ISDIR(info.st_mode)) {
        take(path, info, true, tasks);
        return;
    }
    int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        errors->push_back(read_error(path, errno));
        return;
    }
    walk(path, fd, std::string(), excludes, tasks, errors);
}
