// SPDX-License-Identifier: MIT
// What the Windows tests of sgfreflow-files need of Windows itself, run
// under the same emulator:
//
//     windows_helper hide PATH   gives PATH the hidden attribute
//     windows_helper hold PATH   opens PATH shared with no one, writes
//                                "held" and a line feed, and keeps it open
//                                until standard input ends
//
// Exit status 0, or 1 with the system's error code on standard error.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace {

int failed(const char* what)
{
    std::fprintf(stderr, "windows_helper: %s: error %lu\n", what,
                 static_cast<unsigned long>(GetLastError()));
    return 1;
}

std::wstring widen(const char* text)
{
    int size = MultiByteToWideChar(CP_UTF8, 0, text, -1, nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(size > 0 ? size : 1), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text, -1, &wide[0], size);
    return wide;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fputs("Usage: windows_helper hide|hold PATH\n", stderr);
        return 2;
    }
    std::wstring path = widen(argv[2]);
    if (std::strcmp(argv[1], "hide") == 0) {
        DWORD attributes = GetFileAttributesW(path.c_str());
        if (attributes == INVALID_FILE_ATTRIBUTES ||
            SetFileAttributesW(path.c_str(), attributes | FILE_ATTRIBUTE_HIDDEN) == 0) {
            return failed("hide");
        }
        return 0;
    }
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        return failed("hold");
    }
    std::fputs("held\n", stdout);
    std::fflush(stdout);
    char buffer[256];
    while (std::fread(buffer, 1, sizeof buffer, stdin) > 0) {
    }
    CloseHandle(file);
    return 0;
}
