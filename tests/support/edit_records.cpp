// SPDX-License-Identifier: MIT
// Edits records while a run of sgfreflow-files tidies them, as a user or
// another program would, and checks afterwards that no edit was lost.
//
// Usage: edit_records edit LIST MARK EVERY DELETED
//        edit_records check LIST MARK DELETED
//
// LIST holds paths, each ended by a zero byte. "edit" appends MARK to each
// in turn, except that every EVERY-th path is deleted instead and written
// to the file DELETED (one a line). An append is made as an editor that
// saves in place makes it (open, write, close), and then checked: when the
// path names another file by then, the append went to a file that was
// being replaced, and is made again, as an editor would save again (at
// most ten times). "check" tells whether each path still deleted is so and
// every other ends with MARK, with or without a line feed after it.
//
// Exits with 0, or 1 with a line on standard error for each path that
// fails the check, or 2 when something fails here.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

namespace {

std::vector<std::string> read_list(const char* name)
{
    std::ifstream in(name, std::ios::binary);
    std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<std::string> paths;
    for (std::size_t at = 0; at < all.size();) {
        std::size_t end = all.find('\0', at);
        end = end == std::string::npos ? all.size() : end;
        paths.push_back(all.substr(at, end - at));
        at = end + 1;
    }
    return paths;
}

// Appends mark to path; false when that cannot be done at all.
bool append(const std::string& path, const std::string& mark)
{
    for (int attempt = 0; attempt < 10; attempt++) {
        int fd = open(path.c_str(), O_WRONLY | O_APPEND);
        if (fd < 0) {
            return false;
        }
        bool written = write(fd, mark.data(), mark.size()) == static_cast<ssize_t>(mark.size());
        struct stat held;
        struct stat named;
        bool same = fstat(fd, &held) == 0 && stat(path.c_str(), &named) == 0 &&
                    held.st_dev == named.st_dev && held.st_ino == named.st_ino;
        close(fd);
        if (!written) {
            return false;
        }
        if (same) {
            return true;
        }
    }
    return false;
}

// Whether the file at path ends with mark, or with mark and a line feed.
bool ends_with(const std::string& path, const std::string& mark)
{
    std::ifstream in(path, std::ios::binary);
    std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (!all.empty() && all.back() == '\n') {
        all.pop_back();
    }
    return all.size() >= mark.size() &&
           all.compare(all.size() - mark.size(), mark.size(), mark) == 0;
}

} // namespace

int main(int argc, char** argv)
{
    bool edit = argc == 6 && std::strcmp(argv[1], "edit") == 0;
    bool check = argc == 5 && std::strcmp(argv[1], "check") == 0;
    if (!edit && !check) {
        std::fputs("Usage: edit_records edit LIST MARK EVERY DELETED\n"
                   "       edit_records check LIST MARK DELETED\n",
                   stderr);
        return 2;
    }
    std::vector<std::string> paths = read_list(argv[2]);
    std::string mark = argv[3];
    if (edit) {
        long every = std::atol(argv[4]);
        std::FILE* deleted = std::fopen(argv[5], "w");
        if (deleted == nullptr || every < 1) {
            return 2;
        }
        for (std::size_t i = 0; i < paths.size(); i++) {
            if ((i + 1) % static_cast<std::size_t>(every) == 0) {
                if (unlink(paths[i].c_str()) != 0) {
                    std::fprintf(stderr, "%s: not deleted: %s\n", paths[i].c_str(),
                                 std::strerror(errno));
                    return 2;
                }
                std::fprintf(deleted, "%s\n", paths[i].c_str());
            } else if (!append(paths[i], mark)) {
                std::fprintf(stderr, "%s: not appended to: %s\n", paths[i].c_str(),
                             std::strerror(errno));
                return 2;
            }
        }
        return std::fclose(deleted) == 0 ? 0 : 2;
    }
    std::set<std::string> deleted;
    std::ifstream list(argv[4]);
    for (std::string line; std::getline(list, line);) {
        deleted.insert(line);
    }
    int failures = 0;
    for (const std::string& path : paths) {
        struct stat info;
        bool exists = lstat(path.c_str(), &info) == 0;
        if (deleted.count(path) != 0) {
            if (exists) {
                std::fprintf(stderr, "%s: deleted, and back\n", path.c_str());
                failures++;
            }
        } else if (!exists || !ends_with(path, mark)) {
            std::fprintf(stderr, "%s: the edit is lost\n", path.c_str());
            failures++;
        }
    }
    return failures == 0 ? 0 : 1;
}
