// SPDX-License-Identifier: MIT
// sgfreflow-files --git-setup: sets a clone up so that git stores its
// records tidy, in one step. The attribute line goes into the work tree's
// .gitattributes, added to what is there and never twice, and the
// long-running filter into the clone's own configuration, named by this
// program's full path so that a git run without the install folder on its
// PATH (a GUI client, an IDE) finds it; with --global, the line goes into
// the user's attributes file and the filter into the user's
// configuration, for every repository. Git itself reads and writes the
// configuration; a setting that holds the value already is left alone,
// so a second run changes nothing. Each step is said on standard output.
#include "files.h"

#include <cstdio>
#include <cstring>
#include <utility>

namespace {

const char DRIVER_LINE[] = "*.[sS][gG][fF] filter=sgfreflow";

// What went wrong, for the message and status 3.
struct SetupError {
    std::string message;
};

// Text without the line ends at its end, as git prints a value.
std::string chomp(std::string text)
{
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) {
        text.pop_back();
    }
    return text;
}

// Runs git with arguments; false, with *error said, when it could not be
// started. *status is its exit status.
bool run_git(const std::vector<std::string>& arguments, std::string* out, int* status,
             SetupError* error)
{
    int failure = fs_run_git(arguments, out, status);
    if (failure != 0) {
        error->message = std::string("Cannot run git: ") + fs_error_text(failure);
        return false;
    }
    return true;
}

// path as a word of git's shell, which runs the filter's command: in
// single quotes, a single quote written '\''.
std::string shell_word(const std::string& path)
{
    std::string word = "'";
    for (char c : path) {
        word += c == '\'' ? std::string("'\\''") : std::string(1, c);
    }
    return word + "'";
}

// Whether text holds a line whose pattern is the records' and which sets
// the filter: the attribute is there already.
bool has_driver_line(const std::string& text)
{
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        end = end == std::string::npos ? text.size() : end;
        std::vector<std::string> fields;
        std::size_t i = start;
        while (i < end) {
            while (i < end && std::strchr(" \t\r", text[i]) != nullptr) {
                i++;
            }
            std::size_t word = i;
            while (i < end && std::strchr(" \t\r", text[i]) == nullptr) {
                i++;
            }
            if (i > word) {
                fields.push_back(text.substr(word, i - word));
            }
        }
        if (fields.size() > 1 && fields[0] == "*.[sS][gG][fF]") {
            for (std::size_t k = 1; k < fields.size(); k++) {
                if (fields[k] == "filter=sgfreflow") {
                    return true;
                }
            }
        }
        start = end + 1;
    }
    return false;
}

// Adds the attribute line to the attributes file at path unless it has
// it, replacing the file whole (or making it); *added says whether it was
// written. The file's own line ends are kept.
bool add_driver_line(const std::string& path, bool* added, SetupError* error)
{
    FsFile file = FS_NO_FILE;
    FsStamp stamp = {};
    std::string old;
    int failure = fs_open_record(path, true, true, true, &file, &stamp);
    bool exists = failure == 0;
    if (exists) {
        failure = fs_read_all(file, static_cast<std::size_t>(stamp.size), &old);
    } else if (fs_is_missing(failure)) {
        failure = 0;
    }
    *added = false;
    if (failure == 0 && !has_driver_line(old)) {
        const char* line_end = old.find("\r\n") != std::string::npos ? "\r\n" : "\n";
        std::string now = old;
        if (!now.empty() && now.back() != '\n') {
            now += line_end;
        }
        now += std::string(DRIVER_LINE) + line_end;
        FsFile fresh = FS_NO_FILE;
        std::string temporary;
        failure = fs_create_temporary(fs_folder_of(path), &fresh, &temporary);
        if (failure == 0) {
            failure = fs_write_all(fresh, now);
            if (failure == 0 && exists) {
                failure = fs_copy_attributes(file, fresh);
            }
            if (failure == 0) {
                failure = fs_flush(fresh);
            }
            if (failure != 0) {
                fs_discard_temporary(temporary);
            } else if (exists) {
                failure = fs_replace(temporary, fresh, path, &file, stamp);
            } else {
                failure = fs_put_new(temporary, path);
            }
            fs_close(&fresh);
        }
        *added = failure == 0;
    }
    fs_close(&file);
    if (failure != 0) {
        error->message = files_quote_name(path) + ": " +
                         (failure == FS_CHANGED ? "" : "Write error: ") + fs_error_text(failure);
        return false;
    }
    return true;
}

// The user's attributes file, as git finds it: core.attributesFile, or
// git/attributes in $XDG_CONFIG_HOME or in ~/.config; its folders are made.
bool user_attributes_file(std::string* path, SetupError* error)
{
    std::string out;
    int status = 0;
    if (!run_git({"config", "--global", "--type=path", "--get", "core.attributesFile"}, &out,
                 &status, error)) {
        return false;
    }
    *path = chomp(out);
    if (status == 0 && !path->empty()) {
        return true;
    }
    std::string base = fs_environment("XDG_CONFIG_HOME");
    if (base.empty()) {
        std::string home = fs_environment("HOME");
#ifdef _WIN32
        home = home.empty() ? fs_environment("USERPROFILE") : home;
#endif
        if (home.empty()) {
            error->message = "No home folder for the user's attributes file (HOME is not set)";
            return false;
        }
        base = home + "/.config";
    }
    for (const std::string& folder : {base, base + "/git"}) {
        int failure = fs_make_folder(folder);
        if (failure != 0) {
            error->message = files_quote_name(folder) + ": Write error: " + fs_error_text(failure);
            return false;
        }
    }
    *path = base + "/git/attributes";
    return true;
}

// Sets the configuration key to value in scope ("--local" under the work
// tree top, or "--global") unless it holds it; *changed says whether it
// did.
bool set_config(const std::string& top, const char* scope, const std::string& key,
                const std::string& value, bool* changed, SetupError* error)
{
    std::vector<std::string> git;
    if (!top.empty()) {
        git = {"-C", top};
    }
    std::vector<std::string> get = git;
    get.insert(get.end(), {"config", scope, "--get", key});
    std::string out;
    int status = 0;
    if (!run_git(get, &out, &status, error)) {
        return false;
    }
    *changed = status != 0 || chomp(out) != value;
    if (!*changed) {
        return true;
    }
    std::vector<std::string> set = git;
    set.insert(set.end(), {"config", scope, key, value});
    if (!run_git(set, &out, &status, error)) {
        return false;
    }
    if (status != 0) {
        error->message = "git config " + std::string(scope) + " " + key + " failed";
        return false;
    }
    return true;
}

bool set_up(const std::string& path, bool global, long line_limit, SetupError* error)
{
    std::string program = fs_program_path();
    if (program.empty()) {
        error->message = "Cannot find the path of this program";
        return false;
    }
    std::string command = shell_word(program) + " --git-filter";
    if (line_limit != SGFREFLOW_DEFAULT_LIMIT) {
        command += " --limit " + std::to_string(line_limit);
    }

    std::string top;
    std::string attributes;
    if (global) {
        if (!user_attributes_file(&attributes, error)) {
            return false;
        }
    } else {
        std::string out;
        int status = 0;
        if (!run_git({"-C", path, "rev-parse", "--show-toplevel"}, &out, &status, error)) {
            return false;
        }
        top = chomp(out);
        if (status != 0 || top.empty()) {
            error->message = files_quote_name(path) + ": Not in the work tree of a git repository";
            return false;
        }
        attributes = top + "/.gitattributes";
    }

    bool added = false;
    if (!add_driver_line(attributes, &added, error)) {
        return false;
    }
    std::printf("%s: %s %s\n", files_quote_name(attributes).c_str(),
                added ? "added" : "holds already", DRIVER_LINE);
    const char* scope = global ? "--global" : "--local";
    const std::pair<const char*, std::string> settings[] = {
        {"filter.sgfreflow.process", command},
        {"filter.sgfreflow.required", "true"},
    };
    for (const auto& setting : settings) {
        bool changed = false;
        if (!set_config(top, scope, setting.first, setting.second, &changed, error)) {
            return false;
        }
        std::printf("git config %s %s: %s %s\n", scope, setting.first,
                    changed ? "set to" : "is already", setting.second.c_str());
    }
    if (global) {
        std::printf("Every repository of this user on this machine now stores its records "
                    "tidy.\n");
    } else {
        std::printf("A clone copies .gitattributes but no filter setting: run "
                    "sgfreflow-files --git-setup once in each clone.\n"
                    "Commit .gitattributes; git add --renormalize . stores anew, tidy, the "
                    "records stored before.\n");
    }
    return true;
}

} // namespace

int files_git_setup(const std::string& path, bool global, long line_limit)
{
    SetupError error;
    if (!set_up(path, global, line_limit, &error)) {
        std::fflush(stdout);
        program_message(FILES_MESSAGES, error.message.c_str(), nullptr);
        return FILES_IO;
    }
    return std::fflush(stdout) == 0 ? FILES_OK : FILES_IO;
}
