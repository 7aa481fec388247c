// SPDX-License-Identifier: MIT
// A disk that fills up under a record being written over in place, for
// files_write_back_test.sh, loaded with LD_PRELOAD into sgfreflow-files.
// On the file whose path ends with SGFREFLOW_FAIL_FILE, the first pwrite
// writes half of its bytes and the second fails with ENOSPC; with
// SGFREFLOW_FAIL_WRITE_BACK set, the third (writing the old bytes back)
// writes ten bytes and the fourth fails too, as a file system that needs
// room to rewrite bytes may. Every other write is the system's own.
#include <dlfcn.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

using Pwrite = ssize_t (*)(int, const void*, size_t, off_t);

std::atomic<int> calls{0};

bool is_the_file(int fd)
{
    const char* name = std::getenv("SGFREFLOW_FAIL_FILE");
    if (name == nullptr) {
        return false;
    }
    char link[64];
    char path[4096];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    ssize_t size = readlink(link, path, sizeof path - 1);
    if (size < 0) {
        return false;
    }
    path[size] = '\0';
    std::size_t length = std::strlen(name);
    return static_cast<std::size_t>(size) >= length &&
           std::strcmp(path + size - static_cast<ssize_t>(length), name) == 0;
}

ssize_t failing_pwrite(int fd, const void* data, size_t size, off_t offset)
{
    static Pwrite real = reinterpret_cast<Pwrite>(dlsym(RTLD_NEXT, "pwrite64"));
    if (is_the_file(fd)) {
        int call = ++calls;
        bool write_back_fails = std::getenv("SGFREFLOW_FAIL_WRITE_BACK") != nullptr;
        if (call == 1 || (call == 3 && write_back_fails)) {
            return real(fd, data, call == 1 ? size / 2 : (size < 10 ? size : 10), offset);
        }
        if (call == 2 || (call == 4 && write_back_fails)) {
            errno = ENOSPC;
            return -1;
        }
    }
    return real(fd, data, size, offset);
}

} // namespace

extern "C" ssize_t pwrite(int fd, const void* data, size_t size, off_t offset)
{
    return failing_pwrite(fd, data, size, offset);
}

extern "C" ssize_t pwrite64(int fd, const void* data, size_t size, off_t offset)
{
    return failing_pwrite(fd, data, size, offset);
}
