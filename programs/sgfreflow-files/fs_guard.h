// SPDX-License-Identifier: MIT
// What the end of a run by a signal (on Windows, by Ctrl-C or another
// console event) and the writers of fs_posix.cpp and fs_windows.cpp share:
// how many writes are under way, whether the run is ending, and the
// temporary files that exist. fs.cpp holds it.
#ifndef SGFREFLOW_FILES_FS_GUARD_H
#define SGFREFLOW_FILES_FS_GUARD_H

#include <atomic>
#include <mutex>
#include <set>
#include <string>

struct FsGuard {
    std::atomic<int> busy;       // writers between a start and an end
    std::atomic<bool> stopping;  // the run is ending: nothing more is written
    std::mutex names_lock;       // guards names
    std::set<std::string> names; // the temporary files that exist
};
extern FsGuard fs_guard;

// Marks one write under way for as long as it lives, unless the run is
// ending (then ok() is false and nothing may be written).
class FsBusy {
  public:
    FsBusy()
    {
        fs_guard.busy.fetch_add(1);
        ok_ = !fs_guard.stopping.load();
    }
    ~FsBusy()
    {
        fs_guard.busy.fetch_sub(1);
    }
    FsBusy(const FsBusy&) = delete;
    FsBusy& operator=(const FsBusy&) = delete;
    bool ok() const
    {
        return ok_;
    }

  private:
    bool ok_;
};

// Notes that the temporary file name exists, or no longer does.
void fs_guard_add(const std::string& name);
void fs_guard_forget(const std::string& name);

// Removes the file name (fs_posix.cpp, fs_windows.cpp).
void fs_remove_file(const std::string& name);

// Stops every further write, waits for the writes under way (each one
// short), and then removes each temporary file that is left.
void fs_guard_stop();

#endif
