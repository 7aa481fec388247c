// SPDX-License-Identifier: MIT
// Names in sgfreflow-files: how a path is shown in messages and lists, so
// that no byte of a file's name reaches the terminal as a control code and
// a list stays one name a line (on Windows a backslash is the separator
// of a path, and is shown as it is), and how --exclude matches a path, as a
// line of .gitignore does.
#include "files.h"

#include <cctype>
#include <cstdio>
#include <cstring>

namespace {

// Whether c is in the POSIX class name ("upper" of "[:upper:]"), of size
// bytes; an unknown class holds nothing.
bool in_named_class(const char* name, std::size_t size, unsigned char c)
{
    static const struct {
        const char* name;
        int (*test)(int);
    } CLASSES[] = {{"alnum", isalnum}, {"alpha", isalpha}, {"blank", isblank},
                   {"cntrl", iscntrl}, {"digit", isdigit}, {"graph", isgraph},
                   {"lower", islower}, {"print", isprint}, {"punct", ispunct},
                   {"space", isspace}, {"upper", isupper}, {"xdigit", isxdigit}};
    for (const auto& named : CLASSES) {
        if (std::strlen(named.name) == size && std::strncmp(named.name, name, size) == 0) {
            return c < 0x80 && named.test(c) != 0;
        }
    }
    return false;
}

// Whether c is in the bracket expression at *pattern (just after its
// "["); moves *pattern past the closing "]". False when there is none.
bool in_class(const char** pattern, unsigned char c, bool* closed)
{
    const char* p = *pattern;
    bool negated = *p == '!' || *p == '^';
    if (negated) {
        p++;
    }
    bool found = false;
    bool first = true;
    for (; *p != '\0' && (first || *p != ']'); first = false) {
        const char* close = p[0] == '[' && p[1] == ':' ? std::strstr(p + 2, ":]") : nullptr;
        if (close != nullptr) {
            found = found || in_named_class(p + 2, static_cast<std::size_t>(close - p - 2), c);
            p = close + 2;
            continue;
        }
        unsigned char low = static_cast<unsigned char>(*p == '\\' && p[1] != '\0' ? *++p : *p);
        p++;
        unsigned char high = low;
        if (*p == '-' && p[1] != ']' && p[1] != '\0') {
            p++;
            high = static_cast<unsigned char>(*p == '\\' && p[1] != '\0' ? *++p : *p);
            p++;
        }
        // As in git, the first byte of a range is in it even when the
        // range is backwards ("[b-a]" holds "b").
        found = found || c == low || (c >= low && c <= high);
    }
    *closed = *p == ']';
    *pattern = *closed ? p + 1 : p;
    return found != negated;
}

// Whether text matches the glob at pattern as git's wildmatch does for a
// path: "*" and "?" never match a slash, "**" between slashes (or at the
// start or end) matches any number of folders, "[...]" a class of bytes
// (with POSIX classes such as "[:upper:]" in it), "\" quotes the next
// byte. start is the start of the whole pattern.
bool glob_match(const char* pattern, const char* text, const char* start)
{
    for (const char* p = pattern; *p != '\0'; p++) {
        switch (*p) {
        case '?':
            if (*text == '\0' || *text == '/') {
                return false;
            }
            text++;
            break;
        case '*': {
            const char* rest = p;
            while (*rest == '*') {
                rest++;
            }
            bool whole_folders =
                rest - p >= 2 && (p == start || p[-1] == '/') && (*rest == '/' || *rest == '\0');
            if (whole_folders) {
                if (*rest == '\0') {
                    return true;
                }
                // "**/": here, or after any slash further on.
                for (const char* t = text;; t++) {
                    if ((t == text || t[-1] == '/') && glob_match(rest + 1, t, start)) {
                        return true;
                    }
                    if (*t == '\0') {
                        return false;
                    }
                }
            }
            for (const char* t = text;; t++) {
                if (glob_match(rest, t, start)) {
                    return true;
                }
                if (*t == '\0' || *t == '/') {
                    return false;
                }
            }
        }
        case '[': {
            const char* q = p + 1;
            bool closed = false;
            bool found = *text != '\0' && *text != '/' &&
                         in_class(&q, static_cast<unsigned char>(*text), &closed);
            if (!closed) {
                // No closing bracket: "[" stands for itself.
                if (*text != '[') {
                    return false;
                }
                text++;
                break;
            }
            if (!found) {
                return false;
            }
            text++;
            p = q - 1;
            break;
        }
        case '\\':
            if (p[1] != '\0') {
                p++;
            }
            // fall through
        default:
            if (*text != *p) {
                return false;
            }
            text++;
            break;
        }
    }
    return *text == '\0';
}

} // namespace

ExcludePattern files_exclude_pattern(const std::string& text)
{
    ExcludePattern pattern = {text, false, false, false};
    std::string& glob = pattern.glob;
    // Trailing spaces go, but one quoted with a backslash, and a comment
    // or what is left blank leaves nothing out, as in .gitignore.
    while (!glob.empty() && glob.back() == ' ' &&
           (glob.size() < 2 || glob[glob.size() - 2] != '\\')) {
        glob.pop_back();
    }
    pattern.blank = glob.empty() || glob[0] == '#';
    // One slash at the end says folders only; another stays in the glob,
    // where it matches nothing.
    if (glob.size() > 1 && glob.back() == '/') {
        pattern.folders = true;
        glob.pop_back();
    }
    pattern.anchored = glob.find('/') != std::string::npos;
    if (pattern.anchored && glob[0] == '/') {
        glob.erase(0, 1);
    }
    return pattern;
}

bool files_excluded(const std::vector<ExcludePattern>& patterns, const std::string& path,
                    bool folder)
{
    std::size_t slash = path.rfind('/');
    const char* name = path.c_str() + (slash == std::string::npos ? 0 : slash + 1);
    for (const ExcludePattern& pattern : patterns) {
        if (pattern.blank || (pattern.folders && !folder)) {
            continue;
        }
        const char* glob = pattern.glob.c_str();
        if (glob_match(glob, pattern.anchored ? path.c_str() : name, glob)) {
            return true;
        }
    }
    return false;
}

std::string files_quote_name(const std::string& path)
{
    bool plain = true;
    for (char c : path) {
        auto byte = static_cast<unsigned char>(c);
        plain =
            plain && byte >= 0x20 && byte != 0x7f && c != '"' && (c != '\\' || c == FS_SEPARATOR);
    }
    if (plain) {
        return path;
    }
    std::string quoted = "\"";
    for (char c : path) {
        static const char ESCAPES[] = "\aa\bb\tt\nn\vv\ff\rr\"\"\\\\";
        const char* escape = nullptr;
        for (const char* e = ESCAPES; *e != '\0' && c != '\0'; e += 2) {
            if (*e == c) {
                escape = e + 1;
                break;
            }
        }
        auto byte = static_cast<unsigned char>(c);
        if (c == FS_SEPARATOR) {
            quoted += c;
        } else if (escape != nullptr) {
            quoted += '\\';
            quoted += *escape;
        } else if (byte < 0x20 || byte == 0x7f) {
            char octal[5];
            std::snprintf(octal, sizeof octal, "\\%03o", byte);
            quoted += octal;
        } else {
            quoted += c;
        }
    }
    return quoted + "\"";
}
