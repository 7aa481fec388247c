// SPDX-License-Identifier: MIT
// One file of sgfreflow-files: read whole, tidied in memory by the engine,
// and written back only when the tidy bytes differ. The new bytes go to a
// temporary file beside the record, given the record's mode; a batch of
// those is flushed to the disk at once (a flush per file costs far more
// than the tidying) and each is then renamed over its record, so that the
// record is at every moment either its old or its new self. A file with several hard links is
// written over in place instead, so that its names stay one file; a failed write there puts the old
// bytes back.
#include "files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

namespace {

FileResult failure(const std::string& path, int status, const char* what, const char* reason)
{
    return FileResult{FILE_FAILED, status, path + ": " + what + reason};
}

// Reads all of fd into *data. Returns 0, or the errno of the failure.
int read_all(int fd, std::size_t size_hint, std::string* data)
{
    data->clear();
    data->resize(size_hint + 1);
    std::size_t used = 0;
    for (;;) {
        if (used == data->size()) {
            data->resize(data->size() * 2);
        }
        ssize_t got = read(fd, &(*data)[used], data->size() - used);
        if (got > 0) {
            used += static_cast<std::size_t>(got);
        } else if (got == 0) {
            break;
        } else if (errno != EINTR) {
            return errno;
        }
    }
    data->resize(used);
    return 0;
}

// Writes all of data at offset 0 of fd. Returns 0, or the errno.
int write_all_at(int fd, const std::string& data)
{
    std::size_t done = 0;
    while (done < data.size()) {
        ssize_t put = pwrite(fd, data.data() + done, data.size() - done, static_cast<off_t>(done));
        if (put > 0) {
            done += static_cast<std::size_t>(put);
        } else if (put == 0) {
            return EIO;
        } else if (errno != EINTR) {
            return errno;
        }
    }
    return 0;
}

// Writes data to a new temporary file beside target, with the mode and,
// where allowed, the owner of info, and notes it in *pending.
// Returns 0, or the errno of the failure, with nothing left behind.
int prepare_file(const std::string& target, const struct stat& info, const std::string& data,
                 PendingWrite* pending)
{
    std::size_t slash = target.rfind('/');
    std::string folder = slash == std::string::npos ? std::string() : target.substr(0, slash + 1);
    std::string name = slash == std::string::npos ? target : target.substr(slash + 1);
    std::string temporary = folder + "." + name + ".XXXXXX";
    int fd = mkstemp(&temporary[0]);
    if (fd < 0) {
        return errno;
    }
    int error = write_all_at(fd, data);
    if (error == 0) {
        // The owner first: changing it may clear the set-user-ID bits
        // that the mode then sets again. Only root may give a file away;
        // where that is refused, the file becomes the runner's own, as any
        // new file would.
        if (info.st_uid != geteuid() || info.st_gid != getegid()) {
            int refused = fchown(fd, info.st_uid, info.st_gid);
            static_cast<void>(refused);
        }
        if (fchmod(fd, info.st_mode & 07777) != 0) {
            error = errno;
        }
    }
    if (close(fd) != 0 && error == 0) {
        error = errno;
    }
    if (error != 0) {
        unlink(temporary.c_str());
        return error;
    }
    *pending = PendingWrite{true, static_cast<std::uint64_t>(info.st_dev), temporary, target};
    return 0;
}

// Writes data over the file at path itself, keeping its inode and so all
// its names; on failure writes old back. Returns 0, or the errno of the
// first failure.
int overwrite_file(const std::string& path, const std::string& data, const std::string& old)
{
    int fd = open(path.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0) {
        return errno;
    }
    int error = write_all_at(fd, data);
    if (error == 0 && ftruncate(fd, static_cast<off_t>(data.size())) != 0) {
        error = errno;
    }
    if (error == 0 && fsync(fd) != 0) {
        error = errno;
    }
    if (error != 0) {
        // Where the new bytes stopped, the old ones are still there: a
        // write back that fails at the same place loses nothing.
        int failed = write_all_at(fd, old);
        failed |= ftruncate(fd, static_cast<off_t>(old.size()));
        static_cast<void>(failed);
    }
    if (close(fd) != 0 && error == 0) {
        error = errno;
    }
    return error;
}

} // namespace

FileResult files_tidy_file(FilesWorker* worker, const FileTask& task, std::int16_t line_limit,
                           bool check, PendingWrite* pending)
{
    pending->held = false;
    const std::string& path = task.path;
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | (task.named ? 0 : O_NOFOLLOW));
    if (fd < 0) {
        return failure(path, FILES_IO, "Read error: ", std::strerror(errno));
    }
    struct stat info;
    int error = fstat(fd, &info) != 0 ? errno : 0;
    if (error == 0 && !S_ISREG(info.st_mode)) {
        close(fd);
        return failure(path, FILES_IO, "Read error: ", "Not a regular file");
    }
    if (error == 0) {
        error = read_all(fd, static_cast<std::size_t>(info.st_size), &worker->input);
    }
    close(fd);
    if (error != 0) {
        return failure(path, FILES_IO, "Read error: ", std::strerror(error));
    }

    if (sgfreflow::reflow_into(*worker->state, worker->input, line_limit, worker->output) ==
        REFLOW_REFUSED) {
        return failure(path, FILES_ENCODING, reflow_refused_message(worker->state), "");
    }
    if (worker->output == worker->input) {
        return FileResult{FILE_UNCHANGED, FILES_OK, std::string()};
    }
    if (check) {
        return FileResult{FILE_CHANGED, FILES_OK, std::string()};
    }

    if (info.st_nlink > 1) {
        error = overwrite_file(path, worker->output, worker->input);
    } else {
        // A link named on the command line stays a link: its target is
        // the file replaced.
        std::string target = path;
        struct stat link;
        if (task.named && lstat(path.c_str(), &link) == 0 && S_ISLNK(link.st_mode)) {
            char* resolved = realpath(path.c_str(), nullptr);
            if (resolved == nullptr) {
                return failure(path, FILES_IO, "Write error: ", std::strerror(errno));
            }
            target = resolved;
            std::free(resolved);
        }
        error = prepare_file(target, info, worker->output, pending);
    }
    if (error != 0) {
        return failure(path, FILES_IO, "Write error: ", std::strerror(error));
    }
    return FileResult{FILE_CHANGED, FILES_OK, std::string()};
}

// Flushes the file at path to the disk: with it, on Linux, the whole
// file system it is on. Returns 0, or the errno of the failure.
int flush_to_disk(const std::string& path, bool whole_file_system)
{
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return errno;
    }
#ifdef __linux__
    int failed = whole_file_system ? syncfs(fd) : fsync(fd);
#else
    static_cast<void>(whole_file_system);
    int failed = fsync(fd);
#endif
    int error = failed != 0 ? errno : 0;
    close(fd);
    return error;
}

std::vector<int> files_finish_writes(const std::vector<PendingWrite>& writes)
{
    std::vector<int> errors(writes.size(), 0);
#ifdef __linux__
    // One flush of each file system writes every file of the batch.
    for (std::size_t i = 0; i < writes.size(); i++) {
        bool first = true;
        for (std::size_t j = 0; j < i && first; j++) {
            first = writes[j].device != writes[i].device;
        }
        int error = first ? flush_to_disk(writes[i].temporary, true) : 0;
        for (std::size_t j = i; j < writes.size() && error != 0; j++) {
            if (writes[j].device == writes[i].device) {
                errors[j] = error;
            }
        }
    }
#else
    for (std::size_t i = 0; i < writes.size(); i++) {
        errors[i] = flush_to_disk(writes[i].temporary, false);
    }
#endif
    for (std::size_t i = 0; i < writes.size(); i++) {
        const PendingWrite& write = writes[i];
        if (errors[i] == 0 && rename(write.temporary.c_str(), write.target.c_str()) != 0) {
            errors[i] = errno;
        }
        if (errors[i] != 0) {
            unlink(write.temporary.c_str());
        }
    }
    return errors;
}
