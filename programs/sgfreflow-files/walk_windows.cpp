// SPDX-License-Identifier: MIT
// The folders of fs.h on Windows: each folder is held as its whole UTF-16
// path with the \\?\ prefix, and its names are read with FindFirstFileExW,
// whose attributes tell folders, hidden ones and reparse points apart. A
// reparse point that only names another place (a symbolic link, a
// junction) is a link, which the walk does not follow; any other (a file
// of a cloud drive, a deduplicated file) is the file or folder it stands
// for. A file's identity is its volume's serial number and its file index,
// so that a record with several hard links is taken once.
#include "fs_windows.h"

struct FsFolder {
    std::wstring path; // with the \\?\ prefix, without a final backslash
};

namespace {

// Stamps the kind and identity of the file at path, without following a
// link when follow is false.
int stat_wide(const std::wstring& path, bool follow, FsKind* kind, FsIdentity* identity)
{
    HANDLE handle = CreateFileW(
        path.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
        nullptr, OPEN_EXISTING,
        FILE_FLAG_BACKUP_SEMANTICS | (follow ? 0 : FILE_FLAG_OPEN_REPARSE_POINT), nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        return static_cast<int>(GetLastError());
    }
    int error = win_identity(handle, identity);
    FILE_BASIC_INFO basic = {};
    if (error == 0 &&
        GetFileInformationByHandleEx(handle, FileBasicInfo, &basic, sizeof basic) == 0) {
        error = static_cast<int>(GetLastError());
    }
    if (error == 0) {
        *kind = !follow && win_is_name_surrogate(handle)                 ? FS_LINK
                : (basic.FileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? FS_FOLDER
                                                                         : FS_FILE;
    }
    CloseHandle(handle);
    return error;
}

int open_wide(std::wstring path, FsFolder** folder)
{
    while (!path.empty() && path.back() == L'\\') {
        path.pop_back();
    }
    DWORD attributes = GetFileAttributesW((path + L'\\').c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        return static_cast<int>(GetLastError());
    }
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
        return ERROR_DIRECTORY;
    }
    *folder = new FsFolder{path};
    return 0;
}

} // namespace

int fs_open_folder(const std::string& path, FsFolder** folder)
{
    return open_wide(win_path(path), folder);
}

int fs_open_subfolder(FsFolder* parent, const std::string& name, const std::string&,
                      FsFolder** folder)
{
    return open_wide(parent->path + L'\\' + win_widen(name), folder);
}

int fs_read_folder(FsFolder* folder, std::vector<FsEntry>* entries)
{
    WIN32_FIND_DATAW found;
    std::wstring pattern = folder->path + L"\\*";
    HANDLE search = FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &found,
                                     FindExSearchNameMatch, nullptr, FIND_FIRST_EX_LARGE_FETCH);
    if (search == INVALID_HANDLE_VALUE) {
        DWORD error = GetLastError();
        return error == ERROR_FILE_NOT_FOUND ? 0 : static_cast<int>(error);
    }
    do {
        const wchar_t* name = found.cFileName;
        if (name[0] == L'.' && (name[1] == L'\0' || (name[1] == L'.' && name[2] == L'\0'))) {
            continue;
        }
        DWORD attributes = found.dwFileAttributes;
        FsKind kind = (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 &&
                              IsReparseTagNameSurrogate(found.dwReserved0)
                          ? FS_LINK
                      : (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? FS_FOLDER
                                                                     : FS_FILE;
        std::size_t size = 0;
        while (name[size] != L'\0') {
            size++;
        }
        entries->push_back(
            FsEntry{win_narrow(name, size), kind, (attributes & FILE_ATTRIBUTE_HIDDEN) != 0});
    } while (FindNextFileW(search, &found) != 0);
    DWORD error = GetLastError();
    FindClose(search);
    return error == ERROR_NO_MORE_FILES ? 0 : static_cast<int>(error);
}

int fs_stat_entry(FsFolder* folder, const std::string& name, FsKind* kind, FsIdentity* identity)
{
    return stat_wide(folder->path + L'\\' + win_widen(name), false, kind, identity);
}

void fs_close_folder(FsFolder* folder)
{
    delete folder;
}

int fs_stat_path(const std::string& path, FsKind* kind, FsIdentity* identity)
{
    return stat_wide(win_path(path), true, kind, identity);
}
