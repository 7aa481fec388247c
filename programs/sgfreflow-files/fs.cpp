// SPDX-License-Identifier: MIT
// What fs.h's two platforms share: the texts of the failures that are not
// the system's, and when two stamps say that a record is as it was read.
#include "fs.h"

const char* fs_error_text(int error)
{
    switch (error) {
    case FS_NOT_REGULAR:
        return "Not a regular file";
    case FS_BUSY:
        return "Locked by another run";
    case FS_CHANGED:
        return "Changed during the run, left as it is";
    case FS_STOPPING:
        return "Interrupted";
    case FS_READ_ONLY:
        return "Read-only, left as it is";
    default:
        return fs_system_error_text(error);
    }
}

bool fs_same_state(const FsStamp& a, const FsStamp& b)
{
    return a.device == b.device && a.inode == b.inode && a.size == b.size &&
           a.modified_ns == b.modified_ns && a.changed_ns == b.changed_ns;
}
