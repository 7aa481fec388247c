// SPDX-License-Identifier: MIT
// fs.h on POSIX systems (Linux, macOS and the BSDs): locks are flock's,
// which any open file may take and which two processes, or two opens in
// one process, see; a record is replaced by exchanging it with its new
// file where the system can (renameat2 on Linux), so that an edit of the
// old file during the exchange is found and undone, and by rename
// elsewhere; extended attributes are copied on Linux and macOS.
//
// Signals: the run's threads block SIGINT, SIGTERM, SIGHUP and SIGQUIT, and one
// thread waits for them. When one comes, it stops every further write,
// waits for the writes under way (each one short), removes the temporary
// files that are left, and then ends the process as the signal would.
#include "fs.h"
#include "fs_guard.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#if defined(__linux__) || defined(__APPLE__)
#include <sys/xattr.h>
#endif
#ifdef __APPLE__
#include <mach-o/dyld.h> // _NSGetExecutablePath
#include <stdio.h>       // renamex_np
#endif

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>
#include <random>
#include <thread>
#include <vector>

// The environment for posix_spawnp; not every C library declares it.
extern char** environ; // NOLINT(readability-redundant-declaration)

namespace {

// The signals that end a run once its temporary files are removed.
constexpr int STOP_SIGNALS[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

const char* signal_name(int sig)
{
    switch (sig) {
    case SIGINT:
        return "SIGINT";
    case SIGTERM:
        return "SIGTERM";
    case SIGHUP:
        return "SIGHUP";
    default:
        return "SIGQUIT";
    }
}

// Waits for one of STOP_SIGNALS (those in set), then removes the run's
// temporary files once no write is under way, and ends the process as the
// signal does.
void wait_for_signal(sigset_t set)
{
    int sig = 0;
    while (sigwait(&set, &sig) != 0) {
    }
    fs_guard_stop(signal_name(sig));
    signal(sig, SIG_DFL);
    sigset_t one;
    sigemptyset(&one);
    sigaddset(&one, sig);
    pthread_sigmask(SIG_UNBLOCK, &one, nullptr);
    raise(sig);
    _exit(128 + sig);
}

std::int64_t nanoseconds(const struct timespec& time)
{
    return static_cast<std::int64_t>(time.tv_sec) * 1000000000 + time.tv_nsec;
}

FsStamp stamp_of(const struct stat& info)
{
#ifdef __APPLE__
    const struct timespec& modified = info.st_mtimespec;
    const struct timespec& changed = info.st_ctimespec;
#else
    const struct timespec& modified = info.st_mtim;
    const struct timespec& changed = info.st_ctim;
#endif
    return FsStamp{static_cast<std::uint64_t>(info.st_dev),
                   static_cast<std::uint64_t>(info.st_ino),
                   static_cast<std::uint64_t>(info.st_size),
                   nanoseconds(modified),
                   nanoseconds(changed),
                   static_cast<std::uint64_t>(info.st_nlink),
                   S_ISREG(info.st_mode),
                   false};
}

int stamp_fd(int fd, FsStamp* stamp)
{
    struct stat info;
    if (fstat(fd, &info) != 0) {
        return errno;
    }
    *stamp = stamp_of(info);
    return 0;
}

// Whether the bytes of a file are as stamped: its size and modification
// time, which a rename leaves alone (it moves the status change time).
bool same_bytes(const FsStamp& a, const FsStamp& b)
{
    return a.size == b.size && a.modified_ns == b.modified_ns;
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

// How a folder is held open to make and remove files in it: for no
// more than that where the system can.
#ifdef O_PATH
constexpr int FOLDER_FLAGS = O_PATH | O_DIRECTORY | O_CLOEXEC;
#else
constexpr int FOLDER_FLAGS = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
#endif

// The last name of path, after its last slash.
const char* base_name(const std::string& path)
{
    std::size_t slash = path.rfind('/');
    return path.c_str() + (slash == std::string::npos ? 0 : slash + 1);
}

// Whether the temporary file name names the file of stamp (its device and
// inode).
bool names_file(const std::string& name, const FsStamp& stamp)
{
    int folder = fs_guard_folder(name);
    struct stat info;
    return fstatat(folder < 0 ? AT_FDCWD : folder, folder < 0 ? name.c_str() : base_name(name),
                   &info, AT_SYMLINK_NOFOLLOW) == 0 &&
           static_cast<std::uint64_t>(info.st_dev) == stamp.device &&
           static_cast<std::uint64_t>(info.st_ino) == stamp.inode;
}

// Exchanges the temporary file and the file at target as one step, the
// temporary file known by its folder where Linux allows. Returns 0, or the
// errno (EINVAL or ENOSYS where the system or the file system cannot).
int exchange(const std::string& temporary, const char* target)
{
#if defined(__linux__) && defined(RENAME_EXCHANGE)
    int folder = fs_guard_folder(temporary);
    return renameat2(folder < 0 ? AT_FDCWD : folder,
                     folder < 0 ? temporary.c_str() : base_name(temporary), AT_FDCWD, target,
                     RENAME_EXCHANGE) == 0
               ? 0
               : errno;
#elif defined(__APPLE__) && defined(RENAME_SWAP)
    return renamex_np(temporary.c_str(), target, RENAME_SWAP) == 0 ? 0 : errno;
#else
    static_cast<void>(temporary);
    static_cast<void>(target);
    return ENOSYS;
#endif
}

// Exchanges the record at target back with the temporary file, after an
// exchange that took the record's changed self away, so that the changed
// file is the record again; the temporary name, which should then hold
// the new file of stamp fresh, is removed only when it does. Returns
// FS_CHANGED, or FS_SET_ASIDE when a changed file is kept at the
// temporary name (the record was moved away, or changed again meanwhile).
int put_back(const std::string& temporary, const char* target, const FsStamp& fresh)
{
    if (exchange(temporary, target) != 0 || !names_file(temporary, fresh)) {
        fs_keep_temporary(temporary);
        return FS_SET_ASIDE;
    }
    fs_discard_temporary(temporary);
    return FS_CHANGED;
}

// Extended attributes through a descriptor, as each system spells them.
#if defined(__linux__)
ssize_t list_attributes(int fd, char* names, std::size_t size)
{
    return flistxattr(fd, names, size);
}
ssize_t get_attribute(int fd, const char* name, void* value, std::size_t size)
{
    return fgetxattr(fd, name, value, size);
}
int set_attribute(int fd, const char* name, const void* value, std::size_t size)
{
    return fsetxattr(fd, name, value, size, 0);
}
#elif defined(__APPLE__)
ssize_t list_attributes(int fd, char* names, std::size_t size)
{
    return flistxattr(fd, names, size, 0);
}
ssize_t get_attribute(int fd, const char* name, void* value, std::size_t size)
{
    return fgetxattr(fd, name, value, size, 0, 0);
}
int set_attribute(int fd, const char* name, const void* value, std::size_t size)
{
    return fsetxattr(fd, name, value, size, 0, 0);
}
#else
ssize_t list_attributes(int, char*, std::size_t)
{
    errno = ENOTSUP;
    return -1;
}
ssize_t get_attribute(int, const char*, void*, std::size_t)
{
    errno = ENOTSUP;
    return -1;
}
int set_attribute(int, const char*, const void*, std::size_t)
{
    errno = ENOTSUP;
    return -1;
}
#endif

// Removes the access control list that a new file took from its folder's
// default one.
void remove_access_list(int fd)
{
#ifdef __linux__
    fremovexattr(fd, "system.posix_acl_access");
#else
    static_cast<void>(fd);
#endif
}

// Whether the attribute holds a file's access control list, whose loss
// would open or close the file to others.
bool is_access_list(const char* name)
{
    return std::strcmp(name, "system.posix_acl_access") == 0 ||
           std::strcmp(name, "system.nfs4_acl") == 0;
}

// Copies every extended attribute of from to to, as cp --preserve=xattr
// does: one that the file system or the system's rules do not take is
// left out, but an access control list that cannot be copied fails.
// Returns 0 or the errno value.
int copy_extended_attributes(int from, int to)
{
    std::vector<char> names;
    for (;;) {
        ssize_t size = list_attributes(from, nullptr, 0);
        if (size <= 0) {
            // None, or a file system without them: nor does the new file
            // keep an access control list that it took from its folder.
            remove_access_list(to);
            return 0;
        }
        names.resize(static_cast<std::size_t>(size));
        size = list_attributes(from, names.data(), names.size());
        if (size >= 0) {
            names.resize(static_cast<std::size_t>(size));
            break;
        }
        if (errno != ERANGE) {
            return 0;
        }
    }
    std::vector<char> value;
    bool listed = false; // the record has an access control list
    for (std::size_t at = 0; at < names.size(); at += std::strlen(&names[at]) + 1) {
        const char* name = &names[at];
        listed = listed || is_access_list(name);
        ssize_t size = get_attribute(from, name, nullptr, 0);
        if (size >= 0) {
            value.resize(static_cast<std::size_t>(size) + 1);
            size = get_attribute(from, name, value.data(), value.size());
        }
        bool failed =
            size < 0 || set_attribute(to, name, value.data(), static_cast<std::size_t>(size)) != 0;
        if (failed && is_access_list(name)) {
            return errno != 0 ? errno : EPERM;
        }
    }
    if (!listed) {
        remove_access_list(to);
    }
    return 0;
}

} // namespace

const char* fs_system_error_text(int error)
{
    return std::strerror(error);
}

bool fs_out_of_space(int error)
{
    return error == ENOSPC || error == EDQUOT;
}

bool fs_is_missing(int error)
{
    return error == ENOENT;
}

void fs_command_line(int*, char***)
{
}

bool fs_stderr_is_terminal()
{
    return isatty(STDERR_FILENO) != 0;
}

std::size_t fs_start_run(bool writes)
{
    signal(SIGXFSZ, SIG_IGN);
    struct rlimit files;
    if (getrlimit(RLIMIT_NOFILE, &files) != 0) {
        files.rlim_cur = 256;
    } else if (files.rlim_cur < files.rlim_max) {
        rlim_t wanted = files.rlim_max;
#ifdef __APPLE__
        wanted = wanted > OPEN_MAX ? OPEN_MAX : wanted;
#endif
        struct rlimit raised = {wanted, files.rlim_max};
        if (setrlimit(RLIMIT_NOFILE, &raised) == 0) {
            files.rlim_cur = wanted;
        }
    }
    if (writes) {
        signal(SIGPIPE, SIG_IGN);
        sigset_t set;
        sigemptyset(&set);
        for (int sig : STOP_SIGNALS) {
            struct sigaction now;
            if (sigaction(sig, nullptr, &now) == 0 && now.sa_handler != SIG_IGN) {
                sigaddset(&set, sig);
            }
        }
        pthread_sigmask(SIG_BLOCK, &set, nullptr);
        std::thread(wait_for_signal, set).detach();
    }
    constexpr rlim_t most = 1 << 20;
    return static_cast<std::size_t>(
        files.rlim_cur == RLIM_INFINITY || files.rlim_cur > most ? most : files.rlim_cur);
}

void fs_end_run()
{
    while (fs_guard.stopping.load()) {
        pause();
    }
}

int fs_open_record(const std::string& path, bool follow, bool exclusive, bool wait, FsFile* file,
                   FsStamp* stamp)
{
    file->fd = -1;
    // A run that replaced the record meanwhile leaves a new file at path:
    // that one is opened next time.
    for (int attempt = 0; attempt < 16; attempt++) {
        struct stat named;
        if ((follow ? stat(path.c_str(), &named) : lstat(path.c_str(), &named)) != 0) {
            return errno;
        }
        if (!S_ISREG(named.st_mode)) {
            return FS_NOT_REGULAR;
        }
        int fd = open(path.c_str(),
                      O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | (follow ? 0 : O_NOFOLLOW));
        if (fd < 0) {
            return errno;
        }
        struct stat info;
        int error = fstat(fd, &info) != 0 ? errno : 0;
        if (error == 0 && !S_ISREG(info.st_mode)) {
            error = FS_NOT_REGULAR;
        }
        int flags = error == 0 ? fcntl(fd, F_GETFL) : 0;
        if (error == 0 && (flags < 0 || fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0)) {
            error = errno;
        }
        while (error == 0 &&
               flock(fd, (exclusive ? LOCK_EX : LOCK_SH) | (wait ? 0 : LOCK_NB)) != 0) {
            if (errno == EWOULDBLOCK) {
                error = FS_BUSY;
            } else if (errno != EINTR) {
                break; // a file system without locks: the file is read unlocked
            }
        }
        if (error == 0) {
            error = stamp_fd(fd, stamp);
        }
        if (error != 0) {
            close(fd);
            return error;
        }
        if ((follow ? stat(path.c_str(), &named) : lstat(path.c_str(), &named)) == 0 &&
            static_cast<std::uint64_t>(named.st_dev) == stamp->device &&
            static_cast<std::uint64_t>(named.st_ino) == stamp->inode) {
            file->fd = fd;
            return 0;
        }
        close(fd);
    }
    return FS_CHANGED;
}

int fs_read_some(FsFile file, char* buffer, std::size_t size, std::size_t* got)
{
    for (;;) {
        ssize_t n = read(file.fd, buffer, size);
        if (n >= 0) {
            *got = static_cast<std::size_t>(n);
            return 0;
        }
        if (errno != EINTR) {
            return errno;
        }
    }
}

void fs_close(FsFile* file)
{
    if (file->fd >= 0) {
        close(file->fd);
        file->fd = -1;
    }
}

std::string fs_folder_of(const std::string& path)
{
    std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

int fs_resolve_link(const std::string& path, std::string* target)
{
    struct stat link;
    if (lstat(path.c_str(), &link) != 0 || !S_ISLNK(link.st_mode)) {
        *target = path;
        return 0;
    }
    char* resolved = realpath(path.c_str(), nullptr);
    if (resolved == nullptr) {
        return errno;
    }
    *target = resolved;
    std::free(resolved);
    return 0;
}

int fs_create_temporary(const std::string& folder, FsFile* file, std::string* name)
{
    FsBusy busy;
    if (!busy.ok()) {
        return FS_STOPPING;
    }
    // The file is made in the folder held open, and is removed through
    // it, so that a folder moved meanwhile keeps no temporary file.
    int held = open(folder.empty() ? "." : folder.c_str(), FOLDER_FLAGS);
    if (held < 0) {
        return errno;
    }
    thread_local std::minstd_rand random(std::random_device{}());
    static const char LETTERS[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    int error = EEXIST;
    for (int attempt = 0; attempt < 64 && error == EEXIST; attempt++) {
        // Short, so that any record name that fits in its folder leaves room.
        *name = folder + ".sgfreflow-";
        for (int i = 0; i < 6; i++) {
            *name += LETTERS[random() % (sizeof LETTERS - 1)];
        }
        int fd =
            openat(held, base_name(*name), O_RDWR | O_CREAT | O_EXCL | O_NOCTTY | O_CLOEXEC, 0600);
        if (fd >= 0) {
            fs_guard_add(*name, held);
            file->fd = fd;
            return 0;
        }
        error = errno;
    }
    close(held);
    return error;
}

int fs_write_all(FsFile file, const std::string& data)
{
    return write_all_at(file.fd, data);
}

int fs_copy_attributes(FsFile from, FsFile to)
{
    struct stat info;
    if (fstat(from.fd, &info) != 0) {
        return errno;
    }
    // The owner first: changing it clears the set-user-ID bits and file
    // capabilities, which the attributes and the mode then set again. The
    // new file may have another group than the runner's (one from a
    // set-group-ID folder), so it is compared with the new file itself.
    // Only root may give a file away; where that is refused, the group
    // alone may still be given, and else the file becomes the runner's
    // own, as any new file would.
    struct stat made;
    if (fstat(to.fd, &made) != 0) {
        return errno;
    }
    if (info.st_uid != made.st_uid || info.st_gid != made.st_gid) {
        if (fchown(to.fd, info.st_uid, info.st_gid) != 0 &&
            fchown(to.fd, static_cast<uid_t>(-1), info.st_gid) != 0) {
            errno = 0;
        }
    }
    int error = copy_extended_attributes(from.fd, to.fd);
    if (error == 0 && fchmod(to.fd, info.st_mode & 07777) != 0) {
        error = errno;
    }
    return error;
}

int fs_flush(FsFile file)
{
#ifdef __linux__
    int failed = syncfs(file.fd);
#else
    int failed = fsync(file.fd);
#endif
    return failed != 0 ? errno : 0;
}

bool fs_flush_is_whole()
{
#ifdef __linux__
    return true;
#else
    return false;
#endif
}

int fs_replace(const std::string& temporary, FsFile fresh, const std::string& target,
               FsFile* record, const FsStamp& stamp)
{
    FsBusy busy;
    if (!busy.ok()) {
        return FS_STOPPING;
    }
    const char* to = target.c_str();
    struct stat now;
    if (lstat(to, &now) != 0 || !fs_same_state(stamp_of(now), stamp)) {
        fs_discard_temporary(temporary);
        return FS_CHANGED;
    }
    FsStamp written = {};
    int error = stamp_fd(fresh.fd, &written);
    if (error == 0) {
        error = exchange(temporary, to);
    }
    if (error == ENOENT) {
        fs_discard_temporary(temporary); // deleted meanwhile: it stays so
        return FS_CHANGED;
    }
    if (error != 0) {
        // No exchange done: the record is renamed over, after the check.
        int folder = fs_guard_folder(temporary);
        error = renameat(folder < 0 ? AT_FDCWD : folder,
                         folder < 0 ? temporary.c_str() : base_name(temporary), AT_FDCWD, to) == 0
                    ? 0
                    : errno;
        if (error != 0) {
            fs_discard_temporary(temporary);
        } else {
            fs_guard_forget(temporary);
        }
        return error;
    }
    // The old file should be at the temporary name now. Another file is,
    // when an editor saved the record (a new file renamed over it) after
    // the check above: that one goes back.
    if (!names_file(temporary, stamp)) {
        return put_back(temporary, to, written);
    }
    // An edit of the old file that came after the check shows in its
    // stamp: then it goes back, unless the new file was written meanwhile
    // too.
    FsStamp old = {};
    FsStamp fresh_now = {};
    if (stamp_fd(record->fd, &old) == 0 && !same_bytes(old, stamp) &&
        stamp_fd(fresh.fd, &fresh_now) == 0 && same_bytes(fresh_now, written)) {
        return put_back(temporary, to, written);
    }
    fs_discard_temporary(temporary);
    return error;
}

void fs_remove_file(const std::string& name, int folder)
{
    if (folder < 0) {
        unlink(name.c_str());
    } else {
        unlinkat(folder, base_name(name), 0);
    }
}

void fs_release_folder(int folder)
{
    if (folder >= 0) {
        close(folder);
    }
}

int fs_overwrite(const std::string& path, FsFile* /* record: checked through its new opening */,
                 const FsStamp& stamp, const std::string& data, const std::string& old,
                 bool* restored)
{
    *restored = true;
    FsBusy busy;
    if (!busy.ok()) {
        return FS_STOPPING;
    }
    // Opened first and then checked, so that the bytes go through the
    // descriptor that was found to be the record as it was read: an edit
    // made before the check, however close to the write, is found. Not
    // blocking, in case path has become a FIFO meanwhile.
    int fd = open(path.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        return errno;
    }
    FsStamp now = {};
    int error = stamp_fd(fd, &now);
    if (error == 0 && !fs_same_state(now, stamp)) {
        error = FS_CHANGED;
    } else if (error == 0) {
        error = write_all_at(fd, data);
        if (error == 0 && ftruncate(fd, static_cast<off_t>(data.size())) != 0) {
            error = errno;
        }
        if (error == 0 && fsync(fd) != 0) {
            error = errno;
        }
        if (error != 0) {
            *restored = write_all_at(fd, old) == 0 &&
                        ftruncate(fd, static_cast<off_t>(old.size())) == 0 && fsync(fd) == 0;
        }
    }
    if (close(fd) != 0 && error == 0) {
        error = errno;
    }
    return error;
}

int fs_put_new(const std::string& temporary, const std::string& target)
{
    // A hard link is made only where no name is.
    int error = link(temporary.c_str(), target.c_str()) == 0 ? 0 : errno;
    fs_discard_temporary(temporary);
    return error;
}

int fs_make_folder(const std::string& path)
{
    return mkdir(path.c_str(), 0777) == 0 || errno == EEXIST ? 0 : errno;
}

std::string fs_program_path()
{
    std::vector<char> path(PATH_MAX);
#ifdef __APPLE__
    std::uint32_t size = static_cast<std::uint32_t>(path.size());
    if (_NSGetExecutablePath(path.data(), &size) != 0) {
        return std::string();
    }
    char* real = realpath(path.data(), nullptr);
    std::string found = real != nullptr ? real : "";
    std::free(real);
    return found;
#else
    // Linux's name of the running program; the BSDs mount it at
    // /proc/curproc/file when they have a /proc.
    for (const char* link : {"/proc/self/exe", "/proc/curproc/file"}) {
        ssize_t size = readlink(link, path.data(), path.size());
        if (size > 0 && static_cast<std::size_t>(size) < path.size()) {
            return std::string(path.data(), static_cast<std::size_t>(size));
        }
    }
    return std::string();
#endif
}

std::string fs_environment(const char* name)
{
    const char* value = std::getenv(name);
    return value != nullptr ? value : "";
}

int fs_run_git(const std::vector<std::string>& arguments, std::string* out, int* status)
{
    int pipe_ends[2];
    if (pipe(pipe_ends) != 0) {
        return errno;
    }
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>("git"));
    for (const std::string& argument : arguments) {
        argv.push_back(const_cast<char*>(argument.c_str()));
    }
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipe_ends[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, pipe_ends[0]);
    posix_spawn_file_actions_addclose(&actions, pipe_ends[1]);
    pid_t child = 0;
    int error = posix_spawnp(&child, "git", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(pipe_ends[1]);
    out->clear();
    if (error == 0) {
        char buffer[4096];
        ssize_t got = 0;
        while ((got = read(pipe_ends[0], buffer, sizeof buffer)) != 0) {
            if (got > 0) {
                out->append(buffer, static_cast<std::size_t>(got));
            } else if (errno != EINTR) {
                break;
            }
        }
    }
    close(pipe_ends[0]);
    if (error != 0) {
        return error;
    }
    int how = 0;
    while (waitpid(child, &how, 0) < 0) {
        if (errno != EINTR) {
            return errno;
        }
    }
    // A git that the system could not run ends as a shell's would.
    *status = WIFEXITED(how) ? WEXITSTATUS(how) : 128 + WTERMSIG(how);
    return *status == 127 ? ENOENT : 0;
}
