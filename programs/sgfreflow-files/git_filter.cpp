// SPDX-License-Identifier: MIT
// sgfreflow-files --git-filter: git's long-running filter (the process
// named by filter.<driver>.process), one process for all the files of a
// git command. Everything goes in pkt-lines: four hexadecimal digits giving
// the length of the packet, those four included, then its data; "0000" is a
// flush packet, which ends a list or a content.
//
//     git> git-filter-client, version=2, flush
//     us>  git-filter-server, version=2, flush
//     git> capability=clean, capability=smudge, ..., flush
//     us>  capability=clean, capability=smudge, flush
//   then for each file:
//     git> command=clean, pathname=PATH, ..., flush, content..., flush
//     us>  status=success, flush, content..., flush, flush
//      or  status=error, flush
//
// "clean" tidies the content when it is a game record, ending it with a
// line feed when it ended with one, and hands anything else back as it is
// (a file that is no game record, or one cut short inside a value);
// "smudge" hands the content back unchanged, so that a checkout works
// with filter.<driver>.required set. A refused record, and one whose tidy
// bytes fail the second reading, is answered with "status=error", and git
// reports it and keeps the index as it was. The process ends when git
// closes its end. The standard streams are the platform's own (stream.h),
// binary on Windows too.
#include "buffered_output.h"
#include "files.h"
#include "stream.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace {

constexpr std::size_t PACKET_MOST = 65520; // the largest packet, length included
constexpr std::size_t PACKET_DATA_MOST = PACKET_MOST - 4;
constexpr std::size_t BUFFER_SIZE = std::size_t{64} * 1024;

// Standard input, read in blocks.
struct Reader {
    unsigned char buffer[BUFFER_SIZE];
    std::size_t start, end;
    StreamError error; // of a failed read
};

// stream_read's before_wait: the filter writes its answers out itself.
void no_flush(void*)
{
}

// Reads up to size bytes into data; returns how many (0 at the end of
// input or after an error).
std::size_t read_some(Reader* in, unsigned char* data, std::size_t size)
{
    if (in->start == in->end) {
        std::size_t got = 0;
        if (stream_read(in->buffer, BUFFER_SIZE, &got, &in->error, no_flush, nullptr) !=
            STREAM_BYTES) {
            return 0;
        }
        in->start = 0;
        in->end = got;
    }
    std::size_t take = std::min(size, in->end - in->start);
    std::memcpy(data, in->buffer + in->start, take);
    in->start += take;
    return take;
}

// Reads exactly size bytes; false when the input ends first.
bool read_exactly(Reader* in, unsigned char* data, std::size_t size)
{
    while (size > 0) {
        std::size_t got = read_some(in, data, size);
        if (got == 0) {
            return false;
        }
        data += got;
        size -= got;
    }
    return true;
}

enum Packet {
    PACKET_DATA,  // *data holds the packet's data
    PACKET_FLUSH, // "0000"
    PACKET_END,   // the input ended before the packet began
    PACKET_BAD    // a malformed packet, a read error, or an end inside a packet
};

int hex_digit(unsigned char c)
{
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

// Reads one packet; its data replaces *data, or is appended when append.
Packet read_packet(Reader* in, std::string* data, bool append)
{
    unsigned char head[4];
    std::size_t got = read_some(in, head, 4);
    if (got == 0) {
        return in->error == 0 ? PACKET_END : PACKET_BAD;
    }
    if (got < 4 && !read_exactly(in, head + got, 4 - got)) {
        return PACKET_BAD;
    }
    int length = 0;
    for (unsigned char c : head) {
        int digit = hex_digit(c);
        if (digit < 0) {
            return PACKET_BAD;
        }
        length = length * 16 + digit;
    }
    if (length == 0) {
        return PACKET_FLUSH;
    }
    if (length < 4 || static_cast<std::size_t>(length) > PACKET_MOST) {
        return PACKET_BAD;
    }
    std::size_t size = static_cast<std::size_t>(length) - 4;
    std::size_t at = append ? data->size() : 0;
    data->resize(at + size);
    if (size > 0 && !read_exactly(in, reinterpret_cast<unsigned char*>(&(*data)[at]), size)) {
        return PACKET_BAD;
    }
    return PACKET_DATA;
}

// Writes size bytes of data as one packet (size at most PACKET_DATA_MOST).
void write_packet(BufferedOutput* out, const char* data, std::size_t size)
{
    static const char DIGITS[] = "0123456789abcdef";
    std::size_t length = size + 4;
    unsigned char head[4] = {
        static_cast<unsigned char>(DIGITS[(length >> 12) & 15]),
        static_cast<unsigned char>(DIGITS[(length >> 8) & 15]),
        static_cast<unsigned char>(DIGITS[(length >> 4) & 15]),
        static_cast<unsigned char>(DIGITS[length & 15]),
    };
    output_put(out, head, 4);
    output_put(out, reinterpret_cast<const unsigned char*>(data), size);
}

void write_line(BufferedOutput* out, const char* text)
{
    std::string line = std::string(text) + "\n";
    write_packet(out, line.data(), line.size());
}

void write_flush(BufferedOutput* out)
{
    output_put(out, reinterpret_cast<const unsigned char*>("0000"), 4);
}

// Writes data as content packets, then a flush.
void write_content(BufferedOutput* out, const std::string& data)
{
    for (std::size_t at = 0; at < data.size(); at += PACKET_DATA_MOST) {
        write_packet(out, data.data() + at, std::min(PACKET_DATA_MOST, data.size() - at));
    }
    write_flush(out);
}

// A text packet without its line feed.
std::string text_of(const std::string& packet)
{
    if (!packet.empty() && packet.back() == '\n') {
        return packet.substr(0, packet.size() - 1);
    }
    return packet;
}

// Reads a list of text packets up to its flush. Returns PACKET_FLUSH when
// the list is whole, else what went wrong (PACKET_END only before the
// first packet).
Packet read_list(Reader* in, std::vector<std::string>* lines)
{
    lines->clear();
    std::string packet;
    for (;;) {
        Packet kind = read_packet(in, &packet, false);
        if (kind == PACKET_FLUSH) {
            return kind;
        }
        if (kind != PACKET_DATA) {
            return kind == PACKET_END && !lines->empty() ? PACKET_BAD : kind;
        }
        lines->push_back(text_of(packet));
    }
}

bool holds(const std::vector<std::string>& lines, const char* line)
{
    for (const std::string& each : lines) {
        if (each == line) {
            return true;
        }
    }
    return false;
}

// The value of "key=value" in lines, or "" when it is not there.
std::string value_of(const std::vector<std::string>& lines, const char* key)
{
    std::size_t size = std::strlen(key);
    for (const std::string& each : lines) {
        if (each.size() > size && each.compare(0, size, key) == 0 && each[size] == '=') {
            return each.substr(size + 1);
        }
    }
    return std::string();
}

// Writes what, and detail unless it is null, as a message of the filter.
void filter_message(const std::string& what, const char* detail)
{
    program_message(FILES_MESSAGES, ("sgfreflow-files --git-filter: " + what).c_str(), detail);
}

int protocol_error(const char* what, const char* detail = nullptr)
{
    filter_message(what, detail);
    return FILES_IO;
}

} // namespace

int files_git_filter(long line_limit)
{
    static Reader in;
    static BufferedOutput out;
    static ReflowState state;
    std::vector<std::string> lines;
    out.sink = stream_write;
    stream_open();

    // The handshake: the welcome, the version and the capabilities.
    if (read_list(&in, &lines) != PACKET_FLUSH || lines.empty() ||
        lines[0] != "git-filter-client" || !holds(lines, "version=2")) {
        return protocol_error("expected git-filter-client and version=2");
    }
    write_line(&out, "git-filter-server");
    write_line(&out, "version=2");
    write_flush(&out);
    output_flush(&out); // git sends the capabilities only after this
    if (read_list(&in, &lines) != PACKET_FLUSH) {
        return protocol_error("expected the capabilities");
    }
    for (const char* capability : {"capability=clean", "capability=smudge"}) {
        if (holds(lines, capability)) {
            write_line(&out, capability);
        }
    }
    write_flush(&out);
    output_flush(&out);

    std::string content;
    std::string tidy;
    for (;;) {
        Packet kind = read_list(&in, &lines);
        if (kind == PACKET_END) {
            break;
        }
        if (kind != PACKET_FLUSH) {
            return protocol_error("expected a command");
        }
        content.clear();
        while ((kind = read_packet(&in, &content, true)) == PACKET_DATA) {
        }
        if (kind != PACKET_FLUSH) {
            return protocol_error("expected the content of a file");
        }
        std::string command = value_of(lines, "command");
        bool failed = false;
        if (command == "clean") {
            ReflowRecordOptions options = files_record_options(line_limit, false);
            tidy.clear();
            ReflowResult result =
                reflow_record(&state, reinterpret_cast<const unsigned char*>(content.data()),
                              content.size(), &options, files_string_output(&tidy));
            if (result == REFLOW_RESULT_UNCHANGED || result == REFLOW_RESULT_NOT_A_RECORD ||
                result == REFLOW_RESULT_CUT_SHORT) {
                tidy.swap(content); // tidy already, no game record, or cut short: as it is
            } else if (result != REFLOW_RESULT_TIDIED) {
                std::string path = files_quote_name(value_of(lines, "pathname")) + ": ";
                program_message(FILES_MESSAGES, path.c_str(),
                                reflow_result_message(result, &state));
                failed = true;
            }
        } else if (command == "smudge") {
            tidy.swap(content);
        } else {
            filter_message("unknown command '" + command + "'", nullptr);
            failed = true;
        }
        if (failed) {
            write_line(&out, "status=error");
            write_flush(&out);
        } else {
            write_line(&out, "status=success");
            write_flush(&out);
            write_content(&out, tidy);
            write_flush(&out);
        }
        output_flush(&out);
        if (out.error != 0) {
            return protocol_error(reflow_result_message(REFLOW_RESULT_WRITE_ERROR, nullptr),
                                  stream_error_text(out.error));
        }
    }
    if (in.error != 0) {
        return protocol_error(reflow_result_message(REFLOW_RESULT_READ_ERROR, nullptr),
                              stream_error_text(in.error));
    }
    return FILES_OK;
}
