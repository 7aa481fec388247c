// SPDX-License-Identifier: MIT
// fs.h on Windows. Paths are UTF-8 in the program, and UTF-16 with the
// prefix \\?\ at every call (fs_windows.h), so that long paths and every
// name work. A record is opened for reading with others allowed to read and to
// delete or rename it but not to write it, so that no program writes it
// while it is held (one that has it open for writing makes the open fail
// with a sharing violation: the record is named and skipped); two runs keep
// off each other with LockFileEx on one byte far past any record's end,
// which stops no reader. A record is replaced by MoveFileExW with
// MOVEFILE_REPLACE_EXISTING and MOVEFILE_WRITE_THROUGH, one rename on the
// disk; Windows renames nothing over an open file, so the record is
// closed, and found unchanged, just before. The new file is first given
// the record's attributes (hidden, system, archive, not indexed) and, where
// the record has entries of its own in its access control list, that list.
// A record with the read-only attribute is left as it is.
//
// Ctrl-C, Ctrl-Break and the closing of the console (or the end of the
// session) come to a handler on a thread of the system's: it stops every
// further write, waits for the writes under way (a few seconds at most),
// removes the temporary files that are left, brings every other thread to
// rest, and ends the process as Ctrl-C does. The standard streams are
// binary, and a console shows UTF-8 for the run.
#include "fs_windows.h"
#include "fs_guard.h"

#include <aclapi.h>
#include <fcntl.h>
#include <io.h>
#include <shellapi.h>
#include <tlhelp32.h>

#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <vector>

namespace {

// What a write to a full quota fails with, where the headers lack it.
#ifndef ERROR_DISK_QUOTA_EXCEEDED
#define ERROR_DISK_QUOTA_EXCEEDED 1295L
#endif

// The byte that runs lock: far past the end of any record, so that the
// lock, which Windows enforces on reads and writes of its bytes, stops
// none.
constexpr DWORD LOCK_OFFSET_HIGH = 0x7FFFFFFFUL;

// The most one ReadFile or WriteFile call is asked to move.
constexpr DWORD MOST_PER_CALL = DWORD{1} << 30;

// The console's output code page before the run, or 0.
UINT console_page = 0;

HANDLE handle_of(FsFile file)
{
    return static_cast<HANDLE>(file.handle);
}

int last_error()
{
    return static_cast<int>(GetLastError());
}

void restore_console()
{
    if (console_page != 0) {
        SetConsoleOutputCP(console_page);
    }
}

// Suspends every thread of the process but the caller, and waits until
// each is at rest (GetThreadContext returns only then). wine ends a
// process by ending each of its threads wherever it stands; one ended
// inside the emulator's own memory calls keeps their lock, and the thread
// that ends the process then waits for that lock forever. A suspended
// thread stands outside them.
void suspend_others()
{
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
    if (snapshot == INVALID_HANDLE_VALUE) {
        return;
    }
    DWORD process = GetCurrentProcessId();
    DWORD self = GetCurrentThreadId();
    THREADENTRY32 entry = {};
    entry.dwSize = sizeof entry;
    for (BOOL more = Thread32First(snapshot, &entry); more != 0;
         more = Thread32Next(snapshot, &entry)) {
        if (entry.th32OwnerProcessID != process || entry.th32ThreadID == self) {
            continue;
        }
        HANDLE thread =
            OpenThread(THREAD_SUSPEND_RESUME | THREAD_GET_CONTEXT, FALSE, entry.th32ThreadID);
        if (thread == nullptr) {
            continue;
        }
        if (SuspendThread(thread) != static_cast<DWORD>(-1)) {
            CONTEXT context = {};
            context.ContextFlags = CONTEXT_CONTROL;
            GetThreadContext(thread, &context);
        }
        CloseHandle(thread);
    }
    CloseHandle(snapshot);
}

// The name of a console event, for the run's last line.
const char* event_name(DWORD event)
{
    switch (event) {
    case CTRL_C_EVENT:
        return "Ctrl-C";
    case CTRL_BREAK_EVENT:
        return "Ctrl-Break";
    case CTRL_CLOSE_EVENT:
        return "the closing of the console";
    case CTRL_LOGOFF_EVENT:
        return "the end of the session";
    default:
        return "the system's shutdown";
    }
}

// Handles Ctrl-C and the console's other events: removes the run's
// temporary files once no write is under way (or a few seconds have
// passed), and ends the process as Ctrl-C does, with every other thread
// at rest. The system runs it on a thread of its own.
BOOL WINAPI on_console_event(DWORD event)
{
    fs_guard_stop(event_name(event));
    restore_console();
    suspend_others();
    TerminateProcess(GetCurrentProcess(), STATUS_CONTROL_C_EXIT);
    return TRUE;
}

std::int64_t nanoseconds(std::int64_t ticks)
{
    return ticks * 100; // FILETIME counts 100 ns
}

std::int64_t ticks_of(const FILETIME& time)
{
    return static_cast<std::int64_t>((static_cast<std::uint64_t>(time.dwHighDateTime) << 32) |
                                     time.dwLowDateTime);
}

// Stamps the file open as handle.
int stamp_handle(HANDLE handle, FsStamp* stamp)
{
    BY_HANDLE_FILE_INFORMATION info;
    if (GetFileInformationByHandle(handle, &info) == 0) {
        return last_error();
    }
    FILE_BASIC_INFO basic;
    std::int64_t modified = ticks_of(info.ftLastWriteTime);
    std::int64_t changed = modified;
    if (GetFileInformationByHandleEx(handle, FileBasicInfo, &basic, sizeof basic) != 0) {
        changed = basic.ChangeTime.QuadPart;
    }
    DWORD attributes = info.dwFileAttributes;
    *stamp = FsStamp{info.dwVolumeSerialNumber,
                     (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow,
                     (static_cast<std::uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow,
                     nanoseconds(modified),
                     nanoseconds(changed),
                     info.nNumberOfLinks,
                     (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0 &&
                         GetFileType(handle) == FILE_TYPE_DISK,
                     (attributes & FILE_ATTRIBUTE_READONLY) != 0};
    return 0;
}

// Opens path to ask about it (no access to its bytes, so no other open
// stands in the way), following a final link only when follow.
HANDLE open_to_ask(const std::wstring& path, bool follow)
{
    return CreateFileW(
        path.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
        nullptr, OPEN_EXISTING,
        FILE_FLAG_BACKUP_SEMANTICS | (follow ? 0 : FILE_FLAG_OPEN_REPARSE_POINT), nullptr);
}

// Stamps the file at path, following a final link only when follow.
int stamp_path(const std::wstring& path, bool follow, FsStamp* stamp)
{
    HANDLE handle = open_to_ask(path, follow);
    if (handle == INVALID_HANDLE_VALUE) {
        return last_error();
    }
    int error = stamp_handle(handle, stamp);
    CloseHandle(handle);
    return error;
}

bool same_file(const FsStamp& a, const FsStamp& b)
{
    return a.device == b.device && a.inode == b.inode;
}

bool is_gone(int error)
{
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
}

// Takes the runs' lock of the file open as handle. Returns 0, FS_BUSY, or
// 0 as well where the file system has no locks.
int lock(HANDLE handle, bool exclusive, bool wait)
{
    OVERLAPPED at = {};
    at.OffsetHigh = LOCK_OFFSET_HIGH;
    DWORD flags =
        (exclusive ? LOCKFILE_EXCLUSIVE_LOCK : 0) | (wait ? 0 : LOCKFILE_FAIL_IMMEDIATELY);
    if (LockFileEx(handle, flags, 0, 1, 0, &at) != 0) {
        return 0;
    }
    DWORD error = GetLastError();
    return error == ERROR_LOCK_VIOLATION || error == ERROR_IO_PENDING ? FS_BUSY : 0;
}

// Writes all of data at offset 0 of handle. Returns 0 or the error.
int write_all_at(HANDLE handle, const std::string& data)
{
    LARGE_INTEGER start = {};
    if (SetFilePointerEx(handle, start, nullptr, FILE_BEGIN) == 0) {
        return last_error();
    }
    std::size_t done = 0;
    while (done < data.size()) {
        std::size_t left = data.size() - done;
        DWORD want = left < MOST_PER_CALL ? static_cast<DWORD>(left) : MOST_PER_CALL;
        DWORD put = 0;
        if (WriteFile(handle, data.data() + done, want, &put, nullptr) == 0) {
            return last_error();
        }
        if (put == 0) {
            return ERROR_WRITE_FAULT;
        }
        done += put;
    }
    return 0;
}

// Ends the file open as handle at size bytes.
int truncate_at(HANDLE handle, std::size_t size)
{
    LARGE_INTEGER end = {};
    end.QuadPart = static_cast<LONGLONG>(size);
    if (SetFilePointerEx(handle, end, nullptr, FILE_BEGIN) == 0 || SetEndOfFile(handle) == 0) {
        return last_error();
    }
    return 0;
}

// Whether the access control list has an entry of its own, not one
// inherited from the folder, which a new file in that folder would lack.
bool has_own_entries(const ACL* list)
{
    ACL_SIZE_INFORMATION size = {};
    if (list == nullptr ||
        GetAclInformation(const_cast<ACL*>(list), &size, sizeof size, AclSizeInformation) == 0) {
        return false;
    }
    for (DWORD i = 0; i < size.AceCount; i++) {
        void* entry = nullptr;
        if (GetAce(const_cast<ACL*>(list), i, &entry) != 0 &&
            (static_cast<ACE_HEADER*>(entry)->AceFlags & INHERITED_ACE) == 0) {
            return true;
        }
    }
    return false;
}

// Gives to the access control list of from where it is not the one that
// to inherited from their folder. Returns 0 or the error.
int copy_access_list(HANDLE from, HANDLE to)
{
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    ACL* list = nullptr;
    DWORD error = GetSecurityInfo(from, SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr,
                                  &list, nullptr, &descriptor);
    if (error != ERROR_SUCCESS) {
        // A file system without security descriptors (FAT, many shares).
        return 0;
    }
    SECURITY_DESCRIPTOR_CONTROL control = 0;
    DWORD revision = 0;
    bool kept_apart = GetSecurityDescriptorControl(descriptor, &control, &revision) != 0 &&
                      (control & SE_DACL_PROTECTED) != 0;
    if (kept_apart || has_own_entries(list)) {
        SECURITY_INFORMATION what =
            DACL_SECURITY_INFORMATION | (kept_apart ? PROTECTED_DACL_SECURITY_INFORMATION
                                                    : UNPROTECTED_DACL_SECURITY_INFORMATION);
        error = SetSecurityInfo(to, SE_FILE_OBJECT, what, nullptr, nullptr, list, nullptr);
    }
    LocalFree(descriptor);
    return static_cast<int>(error);
}

// A random name for a temporary file: six letters and digits.
std::string random_suffix()
{
    static std::mutex lock;
    static std::uint64_t state = 0;
    std::lock_guard<std::mutex> hold(lock);
    if (state == 0) {
        LARGE_INTEGER now = {};
        QueryPerformanceCounter(&now);
        state = (static_cast<std::uint64_t>(now.QuadPart) << 20) ^ GetCurrentProcessId() ^
                (static_cast<std::uint64_t>(GetTickCount64()) << 40) ^ 0x9E3779B97F4A7C15ULL;
    }
    static const char LETTERS[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    std::string suffix;
    for (int i = 0; i < 6; i++) {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        suffix += LETTERS[state % 36];
    }
    return suffix;
}

} // namespace

const char* fs_system_error_text(int error)
{
    thread_local std::string text;
    wchar_t* message = nullptr;
    DWORD size = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, static_cast<DWORD>(error), 0, reinterpret_cast<wchar_t*>(&message), 0, nullptr);
    // The system's messages end with a line end, which the caller adds.
    while (size > 0 && (message[size - 1] == L'\n' || message[size - 1] == L'\r' ||
                        message[size - 1] == L' ')) {
        size--;
    }
    if (size == 0) {
        text = "error " + std::to_string(static_cast<unsigned long>(error));
    } else {
        text = win_narrow(message, size);
    }
    LocalFree(message);
    return text.c_str();
}

bool fs_out_of_space(int error)
{
    return error == ERROR_DISK_FULL || error == ERROR_HANDLE_DISK_FULL ||
           error == ERROR_DISK_QUOTA_EXCEEDED;
}

bool fs_is_missing(int error)
{
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
}

void fs_command_line(int* argc, char*** argv)
{
    static std::vector<std::string> words;
    static std::vector<char*> pointers;
    int count = 0;
    wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
    if (wide == nullptr) {
        return;
    }
    words.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; i++) {
        std::size_t size = 0;
        while (wide[i][size] != L'\0') {
            size++;
        }
        words.push_back(win_narrow(wide[i], size));
    }
    LocalFree(static_cast<void*>(wide));
    pointers.reserve(words.size() + 1);
    for (std::string& word : words) {
        pointers.push_back(&word[0]);
    }
    pointers.push_back(nullptr);
    *argc = count;
    *argv = pointers.data();
}

bool fs_stderr_is_terminal()
{
    DWORD mode = 0;
    return GetConsoleMode(GetStdHandle(STD_ERROR_HANDLE), &mode) != 0;
}

std::size_t fs_start_run(bool writes)
{
    SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
    _setmode(_fileno(stdin), _O_BINARY);
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stderr), _O_BINARY);
    DWORD mode = 0;
    if (GetConsoleMode(GetStdHandle(STD_OUTPUT_HANDLE), &mode) != 0 ||
        GetConsoleMode(GetStdHandle(STD_ERROR_HANDLE), &mode) != 0) {
        console_page = GetConsoleOutputCP();
        if (SetConsoleOutputCP(CP_UTF8) != 0) {
            std::atexit(restore_console);
        } else {
            console_page = 0;
        }
    }
    if (writes) {
        SetConsoleCtrlHandler(on_console_event, TRUE);
    }
    // Windows limits a process's handles only far beyond what a run holds.
    return 16384;
}

void fs_end_run()
{
    // The console handler ends the process once the temporary files are
    // gone.
    while (fs_guard.stopping.load()) {
        Sleep(INFINITE);
    }
}

int fs_open_record(const std::string& path, bool follow, bool exclusive, bool wait, FsFile* file,
                   FsStamp* stamp)
{
    *file = FS_NO_FILE;
    std::wstring wide = win_path(path);
    // A run that replaced the record meanwhile leaves a new file at path:
    // that one is opened next time.
    for (int attempt = 0; attempt < 16; attempt++) {
        HANDLE handle = CreateFileW(
            wide.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
            FILE_FLAG_SEQUENTIAL_SCAN | (follow ? 0 : FILE_FLAG_OPEN_REPARSE_POINT), nullptr);
        if (handle == INVALID_HANDLE_VALUE) {
            int error = last_error();
            DWORD attributes = GetFileAttributesW(wide.c_str());
            bool folder = attributes != INVALID_FILE_ATTRIBUTES &&
                          (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
            return folder ? FS_NOT_REGULAR : error;
        }
        int error = stamp_handle(handle, stamp);
        if (error == 0 && (!stamp->regular || (!follow && win_is_name_surrogate(handle)))) {
            error = FS_NOT_REGULAR;
        }
        if (error == 0) {
            error = lock(handle, exclusive, wait);
        }
        if (error == 0) {
            error = stamp_handle(handle, stamp);
        }
        if (error != 0) {
            CloseHandle(handle);
            return error;
        }
        FsStamp named = {};
        if (stamp_path(wide, follow, &named) == 0 && same_file(named, *stamp)) {
            file->handle = handle;
            return 0;
        }
        CloseHandle(handle);
    }
    return FS_CHANGED;
}

int fs_read_some(FsFile file, char* buffer, std::size_t size, std::size_t* got)
{
    DWORD want = size < MOST_PER_CALL ? static_cast<DWORD>(size) : MOST_PER_CALL;
    DWORD n = 0;
    if (ReadFile(handle_of(file), buffer, want, &n, nullptr) == 0) {
        return last_error();
    }
    *got = n;
    return 0;
}

void fs_close(FsFile* file)
{
    if (file->handle != nullptr) {
        CloseHandle(handle_of(*file));
        *file = FS_NO_FILE;
    }
}

std::string fs_folder_of(const std::string& path)
{
    std::size_t slash = path.find_last_of("\\/");
    if (slash != std::string::npos) {
        return path.substr(0, slash + 1);
    }
    // "C:game.sgf": the drive's current folder.
    return path.size() >= 2 && path[1] == ':' ? path.substr(0, 2) : std::string();
}

int fs_resolve_link(const std::string& path, std::string* target)
{
    *target = path;
    std::wstring wide = win_path(path);
    HANDLE handle = open_to_ask(wide, false);
    if (handle == INVALID_HANDLE_VALUE) {
        return last_error();
    }
    bool link = win_is_name_surrogate(handle);
    CloseHandle(handle);
    if (!link) {
        return 0;
    }
    handle = open_to_ask(wide, true);
    if (handle == INVALID_HANDLE_VALUE) {
        return last_error();
    }
    std::wstring resolved(MAX_PATH, L'\0');
    DWORD size = 0;
    for (int attempt = 0; attempt < 4; attempt++) {
        size = GetFinalPathNameByHandleW(handle, &resolved[0], static_cast<DWORD>(resolved.size()),
                                         FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
        if (size < resolved.size()) {
            break;
        }
        resolved.resize(size + 1);
    }
    int error = size == 0 || size >= resolved.size() ? last_error() : 0;
    CloseHandle(handle);
    if (error == 0) {
        *target = win_narrow(resolved.data(), size);
    }
    return error;
}

int fs_create_temporary(const std::string& folder, FsFile* file, std::string* name)
{
    FsBusy busy;
    if (!busy.ok()) {
        return FS_STOPPING;
    }
    int error = ERROR_FILE_EXISTS;
    for (int attempt = 0; attempt < 64 && error == ERROR_FILE_EXISTS; attempt++) {
        // Short, so that any record name that fits in its folder leaves room.
        *name = folder + ".sgfreflow-" + random_suffix();
        std::wstring wide = win_path(*name);
        HANDLE handle = CreateFileW(wide.c_str(), GENERIC_READ | GENERIC_WRITE | DELETE | WRITE_DAC,
                                    FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr, CREATE_NEW,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
        if (handle != INVALID_HANDLE_VALUE) {
            fs_guard_add(*name, -1);
            file->handle = handle;
            return 0;
        }
        error = last_error();
        error = error == ERROR_ALREADY_EXISTS ? ERROR_FILE_EXISTS : error;
    }
    return error;
}

int fs_write_all(FsFile file, const std::string& data)
{
    return write_all_at(handle_of(file), data);
}

int fs_copy_attributes(FsFile from, FsFile to)
{
    FILE_BASIC_INFO record = {};
    if (GetFileInformationByHandleEx(handle_of(from), FileBasicInfo, &record, sizeof record) == 0) {
        return last_error();
    }
    constexpr DWORD KEPT = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE |
                           FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;
    FILE_BASIC_INFO fresh = {}; // times of 0 stay as they are
    fresh.FileAttributes =
        (record.FileAttributes & KEPT) != 0 ? record.FileAttributes & KEPT : FILE_ATTRIBUTE_NORMAL;
    if (SetFileInformationByHandle(handle_of(to), FileBasicInfo, &fresh, sizeof fresh) == 0) {
        return last_error();
    }
    return copy_access_list(handle_of(from), handle_of(to));
}

int fs_flush(FsFile file)
{
    return FlushFileBuffers(handle_of(file)) != 0 ? 0 : last_error();
}

bool fs_flush_is_whole()
{
    return false;
}

int fs_replace(const std::string& temporary, FsFile fresh, const std::string& target,
               FsFile* record, const FsStamp& stamp)
{
    static_cast<void>(fresh);
    FsBusy busy;
    if (!busy.ok()) {
        return FS_STOPPING;
    }
    std::wstring from = win_path(temporary);
    std::wstring to = win_path(target);
    // The record is closed first, and so found unchanged as late as can be.
    fs_close(record);
    FsStamp now = {};
    int error = stamp_path(to, false, &now);
    if (is_gone(error) || (error == 0 && !fs_same_state(now, stamp))) {
        fs_discard_temporary(temporary);
        return FS_CHANGED;
    }
    if (error == 0 && MoveFileExW(from.c_str(), to.c_str(),
                                  MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) == 0) {
        error = last_error();
    }
    if (error != 0) {
        fs_discard_temporary(temporary);
        return error;
    }
    fs_guard_forget(temporary);
    return 0;
}

void fs_remove_file(const std::string& name, int)
{
    DeleteFileW(win_path(name).c_str());
}

void fs_release_folder(int)
{
}

int fs_overwrite(const std::string& path, FsFile* record, const FsStamp& stamp,
                 const std::string& data, const std::string& old, bool* restored)
{
    *restored = true;
    FsBusy busy;
    if (!busy.ok()) {
        return FS_STOPPING;
    }
    // The record's handle lets no one write, itself included: it is closed,
    // and the file opened again for writing, under the lock again, and
    // found unchanged.
    fs_close(record);
    std::wstring wide = win_path(path);
    HANDLE handle =
        CreateFileW(wide.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        int error = last_error();
        return is_gone(error) ? FS_CHANGED : error;
    }
    FsStamp now = {};
    int error = lock(handle, true, false);
    if (error == 0) {
        error = stamp_handle(handle, &now);
    }
    if (error == FS_BUSY || (error == 0 && !fs_same_state(now, stamp))) {
        error = FS_CHANGED;
    } else if (error == 0) {
        error = write_all_at(handle, data);
        if (error == 0) {
            error = truncate_at(handle, data.size());
        }
        if (error == 0 && FlushFileBuffers(handle) == 0) {
            error = last_error();
        }
        if (error != 0) {
            *restored = write_all_at(handle, old) == 0 && truncate_at(handle, old.size()) == 0 &&
                        FlushFileBuffers(handle) != 0;
        }
    }
    if (CloseHandle(handle) == 0 && error == 0) {
        error = last_error();
    }
    return error;
}

std::wstring win_widen(const std::string& text)
{
    std::wstring wide;
    wide.reserve(text.size());
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const unsigned char* end = p + text.size();
    while (p < end) {
        unsigned char c = *p;
        std::size_t more = c < 0x80 ? 0 : (c & 0xE0) == 0xC0 ? 1 : (c & 0xF0) == 0xE0 ? 2 : 3;
        std::uint32_t code = more == 0 ? c : more == 1 ? c & 0x1F : more == 2 ? c & 0x0F : c & 0x07;
        bool valid =
            (c < 0x80 || c >= 0xC2) && c <= 0xF4 && static_cast<std::size_t>(end - p) > more;
        for (std::size_t i = 1; valid && i <= more; i++) {
            valid = (p[i] & 0xC0) == 0x80;
            code = (code << 6) | (p[i] & 0x3F);
        }
        valid = valid && code <= 0x10FFFF && (more < 2 || code >= (more == 2 ? 0x800U : 0x10000U));
        if (!valid) {
            wide += static_cast<wchar_t>(0xFFFD);
            p++;
            continue;
        }
        p += more + 1;
        if (code >= 0x10000) {
            code -= 0x10000;
            wide += static_cast<wchar_t>(0xD800 + (code >> 10));
            wide += static_cast<wchar_t>(0xDC00 + (code & 0x3FF));
        } else {
            wide += static_cast<wchar_t>(code);
        }
    }
    return wide;
}

std::string win_narrow(const wchar_t* text, std::size_t size)
{
    std::string narrow;
    narrow.reserve(size);
    for (std::size_t i = 0; i < size; i++) {
        std::uint32_t code = static_cast<std::uint16_t>(text[i]);
        if (code >= 0xD800 && code < 0xDC00 && i + 1 < size && text[i + 1] >= 0xDC00 &&
            text[i + 1] < 0xE000) {
            code = 0x10000 + ((code - 0xD800) << 10) +
                   (static_cast<std::uint16_t>(text[++i]) - 0xDC00);
        }
        if (code < 0x80) {
            narrow += static_cast<char>(code);
        } else if (code < 0x800) {
            narrow += static_cast<char>(0xC0 | (code >> 6));
            narrow += static_cast<char>(0x80 | (code & 0x3F));
        } else if (code < 0x10000) {
            narrow += static_cast<char>(0xE0 | (code >> 12));
            narrow += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
            narrow += static_cast<char>(0x80 | (code & 0x3F));
        } else {
            narrow += static_cast<char>(0xF0 | (code >> 18));
            narrow += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
            narrow += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
            narrow += static_cast<char>(0x80 | (code & 0x3F));
        }
    }
    return narrow;
}

std::wstring win_path(const std::string& path)
{
    std::wstring wide = win_widen(path);
    if (wide.compare(0, 4, L"\\\\?\\") == 0 || wide.compare(0, 4, L"\\\\.\\") == 0 ||
        wide.empty()) {
        return wide;
    }
    std::wstring full(MAX_PATH, L'\0');
    DWORD size = 0;
    for (int attempt = 0; attempt < 4; attempt++) {
        size = GetFullPathNameW(wide.c_str(), static_cast<DWORD>(full.size()), &full[0], nullptr);
        if (size < full.size()) {
            break;
        }
        full.resize(size + 1);
    }
    if (size == 0 || size >= full.size()) {
        return wide;
    }
    full.resize(size);
    if (full.compare(0, 2, L"\\\\") == 0) {
        return L"\\\\?\\UNC\\" + full.substr(2);
    }
    return L"\\\\?\\" + full;
}

bool win_is_name_surrogate(HANDLE file)
{
    FILE_ATTRIBUTE_TAG_INFO tag = {};
    return GetFileInformationByHandleEx(file, FileAttributeTagInfo, &tag, sizeof tag) != 0 &&
           (tag.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 &&
           IsReparseTagNameSurrogate(tag.ReparseTag);
}

int win_identity(HANDLE handle, FsIdentity* identity)
{
    BY_HANDLE_FILE_INFORMATION info;
    if (GetFileInformationByHandle(handle, &info) == 0) {
        return last_error();
    }
    *identity =
        FsIdentity{info.dwVolumeSerialNumber,
                   (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow};
    return 0;
}

int fs_put_new(const std::string& temporary, const std::string& target)
{
    // Without MOVEFILE_REPLACE_EXISTING, a file already at target stays.
    int error = MoveFileExW(win_path(temporary).c_str(), win_path(target).c_str(),
                            MOVEFILE_WRITE_THROUGH) != 0
                    ? 0
                    : last_error();
    if (error == ERROR_ALREADY_EXISTS) {
        error = ERROR_FILE_EXISTS;
    }
    if (error != 0) {
        fs_discard_temporary(temporary);
    } else {
        fs_guard_forget(temporary);
    }
    return error;
}

int fs_make_folder(const std::string& path)
{
    if (CreateDirectoryW(win_path(path).c_str(), nullptr) != 0) {
        return 0;
    }
    int error = last_error();
    return error == ERROR_ALREADY_EXISTS ? 0 : error;
}

std::string fs_program_path()
{
    std::wstring path(MAX_PATH, L'\0');
    DWORD size = 0;
    for (int attempt = 0; attempt < 8; attempt++) {
        size = GetModuleFileNameW(nullptr, &path[0], static_cast<DWORD>(path.size()));
        if (size < path.size()) {
            break;
        }
        path.resize(path.size() * 2);
    }
    if (size == 0 || size >= path.size()) {
        return std::string();
    }
    std::string narrow = win_narrow(path.data(), size);
    if (narrow.compare(0, 8, "\\\\?\\UNC\\") == 0) {
        narrow = "\\\\" + narrow.substr(8);
    } else if (narrow.compare(0, 4, "\\\\?\\") == 0) {
        narrow = narrow.substr(4);
    }
    // Git for Windows' shell reads a backslash as an escape: C:/Program
    // Files/... is the same file to it and to Windows.
    for (char& c : narrow) {
        c = c == '\\' ? '/' : c;
    }
    return narrow;
}

std::string fs_environment(const char* name)
{
    std::wstring wide = win_widen(name);
    DWORD size = GetEnvironmentVariableW(wide.c_str(), nullptr, 0);
    if (size == 0) {
        return std::string();
    }
    std::wstring value(size, L'\0');
    size = GetEnvironmentVariableW(wide.c_str(), &value[0], size);
    return win_narrow(value.data(), size);
}

namespace {

// argument as the C library of the program started reads it back from a
// command line: in double quotes when it holds a space, a tab or a double
// quote (or is empty), a double quote escaped, and the backslashes before
// a double quote, or before the closing one, doubled.
std::wstring quote_argument(const std::wstring& argument)
{
    if (!argument.empty() && argument.find_first_of(L" \t\"") == std::wstring::npos) {
        return argument;
    }
    std::wstring quoted = L"\"";
    std::size_t backslashes = 0;
    for (wchar_t c : argument) {
        if (c == L'\\') {
            backslashes++;
            continue;
        }
        quoted.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
        backslashes = 0;
        quoted += c;
    }
    quoted.append(backslashes * 2, L'\\');
    return quoted + L"\"";
}

} // namespace

int fs_run_git(const std::vector<std::string>& arguments, std::string* out, int* status)
{
    std::wstring command = L"git";
    for (const std::string& argument : arguments) {
        command += L" " + quote_argument(win_widen(argument));
    }
    SECURITY_ATTRIBUTES inherited = {sizeof inherited, nullptr, TRUE};
    HANDLE read_end = nullptr;
    HANDLE write_end = nullptr;
    if (CreatePipe(&read_end, &write_end, &inherited, 0) == 0) {
        return last_error();
    }
    SetHandleInformation(read_end, HANDLE_FLAG_INHERIT, 0);
    STARTUPINFOW start = {};
    start.cb = sizeof start;
    start.dwFlags = STARTF_USESTDHANDLES;
    start.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    start.hStdOutput = write_end;
    start.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    PROCESS_INFORMATION process = {};
    int error = CreateProcessW(nullptr, &command[0], nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                               &start, &process) != 0
                    ? 0
                    : last_error();
    CloseHandle(write_end);
    out->clear();
    if (error == 0) {
        char buffer[4096];
        DWORD got = 0;
        while (ReadFile(read_end, buffer, sizeof buffer, &got, nullptr) != 0 && got != 0) {
            out->append(buffer, got);
        }
        WaitForSingleObject(process.hProcess, INFINITE);
        DWORD code = 0;
        GetExitCodeProcess(process.hProcess, &code);
        *status = static_cast<int>(code);
        CloseHandle(process.hThread);
        CloseHandle(process.hProcess);
    }
    CloseHandle(read_end);
    return error;
}
