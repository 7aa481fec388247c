// SPDX-License-Identifier: MIT
// The standard streams on Windows: ReadFile and WriteFile on the standard
// handles, never the C runtime's streams, so that nothing is translated:
// carriage returns and Ctrl-Z bytes are read as they are, and a line feed
// is written as one byte, as on every other platform. Messages go to the
// standard error handle the same way.
//
// Before a read that may wait, the caller's before_wait runs: a disk file
// never makes a reader wait; a pipe is asked with PeekNamedPipe whether
// bytes are there; a console, or a handle of any other kind, is taken to
// wait.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include "stream.h"

#include <cstdio>
#include <cstring>

namespace {

// The most one ReadFile or WriteFile call is asked to move.
constexpr std::size_t MOST_PER_CALL = std::size_t{1} << 30;

// Whether a read of standard input, of the given file type, may wait.
bool may_wait(HANDLE input, DWORD type)
{
    if (type == FILE_TYPE_DISK) {
        return false;
    }
    if (type == FILE_TYPE_PIPE) {
        DWORD available = 0;
        if (PeekNamedPipe(input, nullptr, 0, nullptr, &available, nullptr) == 0) {
            // A pipe whose writer is gone ends at once; other failures may
            // hide a wait.
            return GetLastError() != ERROR_BROKEN_PIPE;
        }
        return available == 0;
    }
    return true;
}

// Which file a handle is open on: its volume and its file's number there.
struct FileIdentity {
    ULONGLONG volume;
    unsigned char id[16];
    bool directory;
};

// Finds out which file handle is open on: with GetFileInformationByHandle,
// or else with the 128-bit file ids of GetFileInformationByHandleEx (which
// some file systems and emulators give where the former fails). Returns
// false when neither can tell.
bool identify(HANDLE handle, FileIdentity* identity)
{
    std::memset(identity, 0, sizeof *identity);
    BY_HANDLE_FILE_INFORMATION info;
    if (GetFileInformationByHandle(handle, &info) != 0) {
        identity->volume = info.dwVolumeSerialNumber;
        std::memcpy(identity->id, &info.nFileIndexLow, sizeof info.nFileIndexLow);
        std::memcpy(identity->id + 4, &info.nFileIndexHigh, sizeof info.nFileIndexHigh);
        identity->directory = (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
        return true;
    }
    FILE_ID_INFO ids;
    if (GetFileInformationByHandleEx(handle, FileIdInfo, &ids, sizeof ids) != 0) {
        identity->volume = ids.VolumeSerialNumber;
        std::memcpy(identity->id, ids.FileId.Identifier, sizeof identity->id);
        return true;
    }
    return false;
}

} // namespace

void stream_open()
{
}

bool stream_output_is_input()
{
    HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
    HANDLE output = GetStdHandle(STD_OUTPUT_HANDLE);
    if (GetFileType(input) != FILE_TYPE_DISK || GetFileType(output) != FILE_TYPE_DISK) {
        return false;
    }
    FileIdentity in;
    FileIdentity out;
    if (!identify(input, &in) || !identify(output, &out) || in.directory ||
        in.volume != out.volume || std::memcmp(in.id, out.id, sizeof in.id) != 0) {
        return false;
    }
    LARGE_INTEGER zero = {};
    LARGE_INTEGER offset = {};
    LARGE_INTEGER size = {};
    return SetFilePointerEx(input, zero, &offset, FILE_CURRENT) != 0 &&
           GetFileSizeEx(input, &size) != 0 && offset.QuadPart < size.QuadPart;
}

StreamRead stream_read(unsigned char* buffer, std::size_t size, std::size_t* got,
                       StreamError* error, void (*before_wait)(void*), void* context)
{
    HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
    if (may_wait(input, GetFileType(input))) {
        before_wait(context);
    }
    DWORD want = static_cast<DWORD>(size < MOST_PER_CALL ? size : MOST_PER_CALL);
    DWORD n = 0;
    if (ReadFile(input, buffer, want, &n, nullptr) == 0) {
        DWORD failure = GetLastError();
        // The writer of a pipe has closed it: the end of input.
        if (failure == ERROR_BROKEN_PIPE || failure == ERROR_HANDLE_EOF) {
            return STREAM_END;
        }
        *error = static_cast<StreamError>(failure);
        return STREAM_FAILED;
    }
    if (n == 0) {
        return STREAM_END;
    }
    *got = n;
    return STREAM_BYTES;
}

StreamError stream_write(const unsigned char* data, std::size_t size)
{
    HANDLE output = GetStdHandle(STD_OUTPUT_HANDLE);
    while (size > 0) {
        DWORD want = static_cast<DWORD>(size < MOST_PER_CALL ? size : MOST_PER_CALL);
        DWORD put = 0;
        if (WriteFile(output, data, want, &put, nullptr) == 0) {
            return static_cast<StreamError>(GetLastError());
        }
        if (put == 0) {
            return static_cast<StreamError>(ERROR_WRITE_FAULT);
        }
        data += put;
        size -= put;
    }
    return 0;
}

StreamError stream_close_output(bool wrote)
{
    HANDLE output = GetStdHandle(STD_OUTPUT_HANDLE);
    if (output == nullptr || output == INVALID_HANDLE_VALUE) {
        return wrote ? static_cast<StreamError>(ERROR_INVALID_HANDLE) : 0;
    }
    if (CloseHandle(output) == 0 && wrote) {
        return static_cast<StreamError>(GetLastError());
    }
    return 0;
}

void stream_message(const char* text)
{
    HANDLE errors = GetStdHandle(STD_ERROR_HANDLE);
    DWORD size = 0;
    while (text[size] != '\0') {
        size++;
    }
    DWORD put = 0;
    WriteFile(errors, text, size, &put, nullptr);
}

const char* stream_error_text(StreamError error)
{
    static char text[512];
    DWORD size = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                                static_cast<DWORD>(error), 0, text, sizeof text, nullptr);
    // The system's messages end with a line end, which the caller adds.
    while (size > 0 &&
           (text[size - 1] == '\n' || text[size - 1] == '\r' || text[size - 1] == ' ')) {
        size--;
    }
    if (size == 0) {
        std::snprintf(text, sizeof text, "error %lu", static_cast<unsigned long>(error));
        return text;
    }
    text[size] = '\0';
    return text;
}
