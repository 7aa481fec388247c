// SPDX-License-Identifier: MIT
// What fs_windows.cpp and walk_windows.cpp share: paths as the program
// holds them (UTF-8) and as Windows takes them (UTF-16, absolute, with the
// \\?\ prefix so that no length limit and no name rule of the old API
// applies), and what a handle says of its file.
#ifndef SGFREFLOW_FILES_FS_WINDOWS_H
#define SGFREFLOW_FILES_FS_WINDOWS_H

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include "fs.h"

#include <string>

// text (UTF-8, where a lone surrogate is kept as its three bytes, as
// win_narrow writes it) as UTF-16; a byte that is not UTF-8 becomes
// U+FFFD.
std::wstring win_widen(const std::string& text);

// UTF-16 as UTF-8, a lone surrogate kept as its three bytes, so that every
// name of a folder comes back to the same UTF-16.
std::string win_narrow(const wchar_t* text, std::size_t size);

// path as the system's calls take it: absolute and with the \\?\ prefix
// (\\?\UNC\ for a network share), unless it has one already.
std::wstring win_path(const std::string& path);

// Whether the file open as file (without following a reparse point) is a
// reparse point that only names another file or folder: a symbolic link
// or a junction, which the walk does not follow.
bool win_is_name_surrogate(HANDLE file);

// The volume serial number and file index of the file open as handle.
int win_identity(HANDLE handle, FsIdentity* identity);

#endif
