// SPDX-License-Identifier: MIT
// What fs.h's two platforms share: the texts of the failures that are not
// the system's, when two stamps say that a record is as it was read, and
// the guard of the temporary files (fs_guard.h).
#include "fs.h"
#include "fs_guard.h"

#include <chrono>
#include <thread>

// Keeps the register of temporary files that exist, along with the helpers that both platforms
// build on. A file enters through fs_guard_add when it is created and leaves when it is discarded,
// kept or renamed into place. When a signal comes, fs_guard_stop bars new writes, waits for those
// under way, then deletes what is still registered.
FsGuard fs_guard;

void fs_guard_add(const std::string& name, int folder)
{
    std::lock_guard<std::mutex> hold(fs_guard.names_lock);
    fs_guard.names[name] = folder;
}

void fs_guard_forget(const std::string& name)
{
    std::lock_guard<std::mutex> hold(fs_guard.names_lock);
    auto known = fs_guard.names.find(name);
    if (known != fs_guard.names.end()) {
        // The descriptor is closed here, so a number got from fs_guard_folder is stale afterwards.
        fs_release_folder(known->second);
        fs_guard.names.erase(known);
    }
}

int fs_guard_folder(const std::string& name)
{
    std::lock_guard<std::mutex> hold(fs_guard.names_lock);
    auto known = fs_guard.names.find(name);
    return known != fs_guard.names.end() ? known->second : -1;
}

void fs_guard_stop(const char* cause)
{
    fs_guard.cause.store(cause);
    // FsBusy raises busy before it reads stopping, so a writer either sees the stop or is counted
    // by the loop below.
    fs_guard.stopping.store(true);
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (fs_guard.busy.load() != 0 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    std::lock_guard<std::mutex> hold(fs_guard.names_lock);
    for (const auto& name : fs_guard.names) {
        fs_remove_file(name.first, name.second);
    }
}

const char* fs_stop_cause()
{
    return fs_guard.cause.load();
}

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
    case FS_SET_ASIDE:
        return "Changed during the run, its changed bytes kept aside in ";
    default:
        return fs_system_error_text(error);
    }
}

int fs_read_all(FsFile file, std::size_t size_hint, std::string* data)
{
    data->clear();
    // One spare byte lets the end be found without doubling: with a hint of 100, 100 bytes fill
    // 100 of 101, and the next read gets 0. It also keeps the size above zero, which doubling
    // needs.
    data->resize(size_hint + 1);
    std::size_t used = 0;
    for (;;) {
        if (used == data->size()) {
            data->resize(data->size() * 2);
        }
        std::size_t got = 0;
        int error = fs_read_some(file, &(*data)[used], data->size() - used, &got);
        if (error != 0) {
            return error;
        }
        if (got == 0) {
            break;
        }
        used += got;
    }
    data->resize(used);
    return 0;
}

void fs_discard_temporary(const std::string& temporary)
{
    // Must come before the forgetting, which closes the folder used here.
    fs_remove_file(temporary, fs_guard_folder(temporary));
    fs_guard_forget(temporary);
}

void fs_keep_temporary(const std::string& temporary)
{
    fs_guard_forget(temporary);
}

bool fs_same_state(const FsStamp& a, const FsStamp& b)
{
    // The change time counts too, so a mere rename or change of mode makes the states differ.
    return a.device == b.device && a.inode == b.inode && a.size == b.size &&
           a.modified_ns == b.modified_ns && a.changed_ns == b.changed_ns;
}
