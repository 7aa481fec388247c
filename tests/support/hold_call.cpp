// SPDX-License-Identifier: MIT
// Holds one moment of a run of sgfreflow-files open, for
// files_moments_test.sh, loaded with LD_PRELOAD: the first call named by
// SGFREFLOW_HOLD_CALL waits, before it is made, until the test says go.
// The calls: "exchange" (renameat2 onto a path that ends with
// SGFREFLOW_HOLD_FILE), "open-write" (open for writing of such a path) and
// "flush" (syncfs). The wait goes through two FIFOs in the folder
// SGFREFLOW_HOLD_FIFOS: the call writes a line to "held" and then reads
// "go" to its end. With SGFREFLOW_HOLD_RAISE set, raise also waits until
// the main thread has come to pause, so that a run ended by a signal has
// said all it says by then. Every other call is the system's own.
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

namespace {

std::atomic<bool> used{false};
std::mutex paused_lock;
std::condition_variable paused_changed;
bool paused = false;

bool ends_with(const char* path, const char* tail)
{
    std::size_t size = std::strlen(path);
    std::size_t length = std::strlen(tail);
    return size >= length && std::strcmp(path + size - length, tail) == 0;
}

// Whether this call is the one to hold: the first of kind, on a path that
// ends as the test says (any when path is null).
bool is_held(const char* kind, const char* path)
{
    const char* call = std::getenv("SGFREFLOW_HOLD_CALL");
    const char* tail = std::getenv("SGFREFLOW_HOLD_FILE");
    if (call == nullptr || std::strcmp(call, kind) != 0 ||
        (path != nullptr && (tail == nullptr || !ends_with(path, tail)))) {
        return false;
    }
    return !used.exchange(true);
}

// Tells the test that the call is held, and waits until it says go.
void hold()
{
    std::string fifos = std::getenv("SGFREFLOW_HOLD_FIFOS");
    int held = open((fifos + "/held").c_str(), O_WRONLY);
    if (held >= 0) {
        static_cast<void>(write(held, "held\n", 5));
        close(held);
    }
    int go = open((fifos + "/go").c_str(), O_RDONLY);
    char buffer[64];
    while (go >= 0 && read(go, buffer, sizeof buffer) > 0) {
    }
    if (go >= 0) {
        close(go);
    }
}

template <typename Function> Function real(const char* name)
{
    return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

int open_held(const char* name, const char* path, int flags, mode_t mode)
{
    using Open = int (*)(const char*, int, ...);
    static Open system_open = real<Open>(name);
    if ((flags & O_ACCMODE) != O_RDONLY && is_held("open-write", path)) {
        hold();
    }
    return system_open(path, flags, mode);
}

} // namespace

extern "C" int renameat2(int from_folder, const char* from, int to_folder, const char* to,
                         unsigned int flags)
{
    using Renameat2 = int (*)(int, const char*, int, const char*, unsigned int);
    static Renameat2 system_renameat2 = real<Renameat2>("renameat2");
    if (is_held("exchange", to)) {
        hold();
    }
    return system_renameat2(from_folder, from, to_folder, to, flags);
}

extern "C" int open(const char* path, int flags, ...)
{
    va_list list;
    va_start(list, flags);
    mode_t mode = (flags & O_CREAT) != 0 ? static_cast<mode_t>(va_arg(list, int)) : 0;
    va_end(list);
    return open_held("open", path, flags, mode);
}

extern "C" int open64(const char* path, int flags, ...)
{
    va_list list;
    va_start(list, flags);
    mode_t mode = (flags & O_CREAT) != 0 ? static_cast<mode_t>(va_arg(list, int)) : 0;
    va_end(list);
    return open_held("open64", path, flags, mode);
}

extern "C" int syncfs(int fd)
{
    using Syncfs = int (*)(int);
    static Syncfs system_syncfs = real<Syncfs>("syncfs");
    if (is_held("flush", nullptr)) {
        hold();
    }
    return system_syncfs(fd);
}

extern "C" int pause()
{
    using Pause = int (*)();
    static Pause system_pause = real<Pause>("pause");
    {
        std::lock_guard<std::mutex> guard(paused_lock);
        paused = true;
    }
    paused_changed.notify_all();
    return system_pause();
}

extern "C" int raise(int sig)
{
    using Raise = int (*)(int);
    static Raise system_raise = real<Raise>("raise");
    if (std::getenv("SGFREFLOW_HOLD_RAISE") != nullptr) {
        std::unique_lock<std::mutex> guard(paused_lock);
        paused_changed.wait(guard, [] { return paused; });
    }
    return system_raise(sig);
}
