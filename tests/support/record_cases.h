// SPDX-License-Identifier: MIT
// The table of whole-record cases (tests/record_cases.tsv) as the C and C++
// tests read it. Each line that is not blank or a "#" comment holds eight
// fields, separated by tabs: the case's name; the limit as the argument
// text ("none": no argument, the default); the options ("-", or a comma
// list of keep_final_line_feed and records_only); the input; the result's
// name; the programs' exit status; the output; the message ("-": none).
// Byte fields are written with the escapes \\ \t \n \r and \xHH, and ""
// for no bytes, so that no field is empty and every byte can be seen.
#ifndef SGFREFLOW_TESTS_RECORD_CASES_H
#define SGFREFLOW_TESTS_RECORD_CASES_H

#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

struct RecordCase {
    int line;          // in the table, for messages
    std::string name;  // what the case shows
    std::string limit; // the argument's text, or "none"
    bool keep_final_line_feed;
    bool records_only;
    std::string input;
    std::string result;  // reflow_result_name's word
    int status;          // reflow_result_status's number
    std::string output;  // the tidy bytes, for "tidied" and "unchanged"
    std::string message; // reflow_result_message's words, or "-"
};

// Return the bytes that field, written with the table's escapes, stands for.
inline std::string record_cases_unescape(const std::string& field)
{
    if (field == "\"\"") {
        return std::string();
    }
    std::string bytes;
    for (std::size_t i = 0; i < field.size(); i++) {
        char c = field[i];
        if (c != '\\' || i + 1 == field.size()) {
            bytes.push_back(c);
            continue;
        }
        char e = field[++i];
        if (e == 't') {
            bytes.push_back('\t');
        } else if (e == 'n') {
            bytes.push_back('\n');
        } else if (e == 'r') {
            bytes.push_back('\r');
        } else if (e == 'x' && i + 2 < field.size()) {
            bytes.push_back(static_cast<char>(std::stoi(field.substr(i + 1, 2), nullptr, 16)));
            i += 2;
        } else {
            bytes.push_back(e);
        }
    }
    return bytes;
}

// Return bytes written as the table writes them, for readable failures.
inline std::string record_cases_escape(const std::string& bytes)
{
    if (bytes.empty()) {
        return "\"\"";
    }
    static const char digits[] = "0123456789abcdef";
    std::string field;
    for (char ch : bytes) {
        unsigned char c = static_cast<unsigned char>(ch);
        if (c == '\\') {
            field += "\\\\";
        } else if (c == '\t') {
            field += "\\t";
        } else if (c == '\n') {
            field += "\\n";
        } else if (c == '\r') {
            field += "\\r";
        } else if (c < 0x20 || c >= 0x7F) {
            field += "\\x";
            field.push_back(digits[c >> 4]);
            field.push_back(digits[c & 15]);
        } else {
            field.push_back(ch);
        }
    }
    return field;
}

// Return the cases of the table at path; throws when it cannot be read or
// a line is not a case.
inline std::vector<RecordCase> record_cases_read(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        throw std::runtime_error("cannot read " + path);
    }
    std::vector<RecordCase> cases;
    std::string text;
    int number = 0;
    while (std::getline(file, text)) {
        number++;
        if (text.empty() || text[0] == '#') {
            continue;
        }
        std::vector<std::string> fields;
        std::stringstream line(text);
        std::string field;
        while (std::getline(line, field, '\t')) {
            fields.push_back(field);
        }
        if (fields.size() != 8) {
            throw std::runtime_error(path + ":" + std::to_string(number) + ": not 8 fields");
        }
        RecordCase c;
        c.line = number;
        c.name = fields[0];
        c.limit = fields[1];
        c.keep_final_line_feed = fields[2].find("keep_final_line_feed") != std::string::npos;
        c.records_only = fields[2].find("records_only") != std::string::npos;
        c.input = record_cases_unescape(fields[3]);
        c.result = fields[4];
        c.status = std::stoi(fields[5]);
        c.output = record_cases_unescape(fields[6]);
        c.message = fields[7];
        cases.push_back(c);
    }
    return cases;
}

#endif
