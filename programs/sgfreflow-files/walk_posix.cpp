// SPDX-License-Identifier: MIT
// The folders of fs.h on POSIX systems: each folder is opened below its
// parent's descriptor (openat, never following a link), so that a folder
// renamed or swapped for a link during the walk cannot lead it elsewhere,
// and its names are read with readdir, whose entry types spare a stat of
// the names that cannot be records.
#include "fs.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

struct FsFolder {
    DIR* dir;
};

namespace {

FsKind kind_of(mode_t mode)
{
    return S_ISDIR(mode) ? FS_FOLDER : S_ISLNK(mode) ? FS_LINK : FS_FILE;
}

FsIdentity identity_of(const struct stat& info)
{
    return FsIdentity{static_cast<std::uint64_t>(info.st_dev),
                      static_cast<std::uint64_t>(info.st_ino)};
}

// Wraps the open folder descriptor fd (closed on a failure).
int folder_of(int fd, FsFolder** folder)
{
    if (fd < 0) {
        return errno;
    }
    DIR* dir = fdopendir(fd);
    if (dir == nullptr) {
        int error = errno;
        close(fd);
        return error;
    }
    *folder = new FsFolder{dir};
    return 0;
}

} // namespace

int fs_open_folder(const std::string& path, FsFolder** folder)
{
    return folder_of(open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC), folder);
}

int fs_open_subfolder(FsFolder* parent, const std::string& name, const std::string&,
                      FsFolder** folder)
{
    return folder_of(
        openat(dirfd(parent->dir), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC),
        folder);
}

int fs_read_folder(FsFolder* folder, std::vector<FsEntry>* entries)
{
    errno = 0;
    while (const dirent* entry = readdir(folder->dir)) {
        const char* name = entry->d_name;
        if (name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'))) {
            continue;
        }
        FsKind kind = entry->d_type == DT_DIR       ? FS_FOLDER
                      : entry->d_type == DT_LNK     ? FS_LINK
                      : entry->d_type == DT_UNKNOWN ? FS_UNKNOWN
                                                    : FS_FILE;
        entries->push_back(FsEntry{name, kind, false});
    }
    return errno;
}

int fs_stat_entry(FsFolder* folder, const std::string& name, FsKind* kind, FsIdentity* identity)
{
    struct stat info;
    if (fstatat(dirfd(folder->dir), name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
        return errno;
    }
    *kind = kind_of(info.st_mode);
    *identity = identity_of(info);
    return 0;
}

void fs_close_folder(FsFolder* folder)
{
    closedir(folder->dir);
    delete folder;
}

int fs_stat_path(const std::string& path, FsKind* kind, FsIdentity* identity)
{
    struct stat info;
    if (stat(path.c_str(), &info) != 0) {
        return errno;
    }
    *kind = kind_of(info.st_mode);
    *identity = identity_of(info);
    return 0;
}
