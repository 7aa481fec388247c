// SPDX-License-Identifier: MIT
// What the end of a run by a signal (on Windows, by Ctrl-C or another
// console event) and the writers of fs_posix.cpp and fs_windows.cpp share:
// how many writes are under way, whether the run is ending, and the
// temporary files that exist. fs.cpp holds it.
#ifndef SGFREFLOW_FILES_FS_GUARD_H
#define SGFREFLOW_FILES_FS_GUARD_H

#include <atomic>
#include <map>
#include <mutex>
#include <string>

struct FsGuard {
    std::atomic<int> busy;          // writers between a start and an end
    std::atomic<bool> stopping;     // the run is ending: nothing more is written
    std::atomic<const char*> cause; // what ends it ("SIGTERM", "Ctrl-C"), set before stopping
    std::mutex names_lock;          // guards names
    // The temporary files that exist, each with its folder's descriptor,
    // held from its creation, so that a folder moved meanwhile is cleaned
    // too (-1: none, as on Windows, where the name alone serves).
    std::map<std::string, int> names;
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

// Notes that the temporary file name exists in the folder open as folder
// (-1: none), or no longer does (its folder is then closed).
void fs_guard_add(const std::string& name, int folder);
void fs_guard_forget(const std::string& name);

// The folder of the temporary file name, as fs_guard_add was given it (-1:
// none, or name is not known).
int fs_guard_folder(const std::string& name);

// Removes the file name, through its folder when folder is not -1; closes
// a folder given to fs_guard_add (fs_posix.cpp, fs_windows.cpp).
void fs_remove_file(const std::string& name, int folder);
void fs_release_folder(int folder);

// Stops every further write for cause (a signal's name, or a console
// event's), waits for the writes under way (each one short) for at most a
// few seconds, so that a writer held up in the system delays the end but
// never stops it, and then removes each temporary file that is left.
void fs_guard_stop(const char* cause);

#endif
