/*
 * Turns the bytes of a regedit export into a map of keys to named values. fileLines decodes the
 * bytes and logicalLines splits them, joining continued hex lines. headerLine finds the header,
 * then parse walks the rest. A bracketed line selects a key below HKEY_LOCAL_MACHINE, and each
 * other line goes through readValueLine and readData into that key's map. Lines under other keys,
 * or before any key, are parsed into a throwaway map so their errors are still reported. A later
 * value of the same name replaces an earlier one, and "-" removes it.
 */
#include "reg_file.h"

#include <cstdint>
#include <vector>

namespace platform {
namespace regfile {

std::string lowerAscii(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return s;
}

// Writes one code point as 1 to 4 UTF-8 bytes; U+00E9 gives 0xC3 (0xC0 | 3) then 0xA9 (0x80 |
// 0x29).
static void appendUtf8(std::string& out, uint32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

// UTF-16LE to UTF-8; an unpaired surrogate becomes U+FFFD.
static std::string utf16leToUtf8(const std::string& in, size_t from) {
    std::string out;
    // A trailing odd byte is dropped.
    for (size_t i = from; i + 1 < in.size(); i += 2) {
        uint32_t u = static_cast<uint8_t>(in[i]) | (static_cast<uint8_t>(in[i + 1]) << 8);
        if (u >= 0xD800 && u <= 0xDBFF && i + 3 < in.size()) {
            uint32_t lo = static_cast<uint8_t>(in[i + 2]) | (static_cast<uint8_t>(in[i + 3]) << 8);
            if (lo >= 0xDC00 && lo <= 0xDFFF) {
                // A pair decodes as D83D DE00 -> 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
                appendUtf8(out, 0x10000 + ((u - 0xD800) << 10) + (lo - 0xDC00));
                i += 2;
                continue;
            }
        }
        appendUtf8(out, (u >= 0xD800 && u <= 0xDFFF) ? 0xFFFD : u);
    }
    return out;
}

static std::string trim(const std::string& s) {
    // CR is among the trimmed characters, so CRLF files lose their CR here.
    size_t a = s.find_first_not_of(" \t\r");
    if (a == std::string::npos) return std::string();
    size_t b = s.find_last_not_of(" \t\r");
    return s.substr(a, b - a + 1);
}

static bool startsWithNoCase(const std::string& s, const std::string& prefix) {
    return s.size() >= prefix.size() && lowerAscii(s.substr(0, prefix.size())) == lowerAscii(prefix);
}

struct Line {
    size_t number;  // of its first physical line, from 1
    std::string text;
};

// Splits into lines and joins hex values continued with a trailing backslash.
static std::vector<Line> logicalLines(const std::string& text) {
    std::vector<Line> lines;
    std::string pending;
    size_t pos = 0;
    // physical counts every line read; first keeps where the current joined line began, for the
    // numbers in problem reports.
    size_t physical = 0, first = 1;
    // Using <= yields one more line after a final newline, and a single empty line for empty text.
    while (pos <= text.size()) {
        ++physical;
        if (pending.empty()) first = physical;
        size_t nl = text.find('\n', pos);
        std::string line = trim(text.substr(pos, nl == std::string::npos ? std::string::npos : nl - pos));
        pos = (nl == std::string::npos) ? text.size() + 1 : nl + 1;
        // Only a line containing "=hex", or one already being joined, continues, so a quoted text
        // ending in a backslash is left whole; "\"b\"=hex:01,\" then "02" become "\"b\"=hex:01,02"
        // numbered with the first line.
        bool continued = !line.empty() && line.back() == '\\' &&
                         (pending.size() || lowerAscii(line).find("=hex") != std::string::npos);
        if (continued) line.pop_back();
        pending += line;
        if (!continued) {
            lines.push_back(Line{first, pending});
            pending.clear();
        }
    }
    // A file ending inside a continuation still keeps the joined part.
    if (!pending.empty()) lines.push_back(Line{first, pending});
    return lines;
}

// Reads a quoted text with \\ and \" escapes starting at s[pos] == '"'.
static bool readQuoted(const std::string& s, size_t& pos, std::string& out) {
    if (pos >= s.size() || s[pos] != '"') return false;
    for (++pos; pos < s.size(); ++pos) {
        char c = s[pos];
        if (c == '"') {
            ++pos;
            return true;
        }
        if (c == '\\' && pos + 1 < s.size() && (s[pos + 1] == '\\' || s[pos + 1] == '"')) c = s[++pos];
        out += c;
    }
    return false;
}

static bool onlyCommentAfter(const std::string& s, size_t pos) {
    std::string rest = trim(s.substr(pos));
    // After a value only a ';' comment may follow.
    return rest.empty() || rest[0] == ';';
}

static int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Accepts comma-separated two-digit bytes, with ';' ending the list: "01,ff" gives two bytes, a
// trailing comma is allowed, while "1" or ",," fails and an empty list yields no bytes.
static bool readHexBytes(const std::string& list, std::string& out) {
    std::string digits;
    for (char c : list) {
        if (c == ' ' || c == '\t') continue;
        if (c == ';') break;
        if (c == ',') {
            if (digits.size() != 2) return false;
            out += static_cast<char>(hexDigit(digits[0]) * 16 + hexDigit(digits[1]));
            digits.clear();
            continue;
        }
        if (hexDigit(c) < 0 || digits.size() == 2) return false;
        digits += c;
    }
    if (digits.size() == 2) {
        out += static_cast<char>(hexDigit(digits[0]) * 16 + hexDigit(digits[1]));
    } else if (!digits.empty()) {
        return false;
    }
    return true;
}

// Text types whose hex data a version 5 file writes as UTF-16LE.
static bool isUtf16TextType(unsigned type) { return type == 1 || type == 2 || type == 7; }

// Parses what follows "=". False for anything it does not know.
static bool readData(const std::string& data, bool unicodeFile, Value& value) {
    std::string lower = lowerAscii(data);
    if (!data.empty() && data[0] == '"') {
        size_t pos = 0;
        std::string text;
        if (!readQuoted(data, pos, text) || !onlyCommentAfter(data, pos)) return false;
        // A quoted text becomes type 1, kept in UTF-8 with one NUL added.
        value = Value{1, text + '\0', "", 0};
        return true;
    }
    if (startsWithNoCase(lower, "dword:")) {
        std::string digits = trim(data.substr(6));
        size_t semi = digits.find(';');
        if (semi != std::string::npos) digits = trim(digits.substr(0, semi));
        // One to eight hex digits, stored low byte first: dword:0000002a gives n = 42 and the
        // bytes 2a 00 00 00.
        if (digits.empty() || digits.size() > 8) return false;
        uint32_t n = 0;
        for (char c : digits) {
            if (hexDigit(c) < 0) return false;
            n = n * 16 + static_cast<uint32_t>(hexDigit(c));
        }
        std::string bytes;
        for (int i = 0; i < 4; ++i) bytes += static_cast<char>((n >> (8 * i)) & 0xFF);
        value = Value{4, bytes, "", 0};
        return true;
    }
    // Plain "hex:" is binary, type 3.
    unsigned type = 3;
    size_t colon;
    if (startsWithNoCase(lower, "hex:")) {
        colon = 3;
    } else if (startsWithNoCase(lower, "hex(")) {
        size_t close = lower.find("):");
        // close == 4 is "hex():", which has no type digits.
        if (close == std::string::npos || close == 4) return false;
        type = 0;
        for (size_t i = 4; i < close; ++i) {
            int d = hexDigit(lower[i]);
            // Rejects a type whose next digit would carry past 32 bits.
            if (d < 0 || type > 0x0FFFFFFF) return false;
            type = type * 16 + static_cast<unsigned>(d);
        }
        colon = close + 1;
    } else {
        return false;
    }
    std::string bytes;
    if (!readHexBytes(data.substr(colon + 1), bytes)) return false;
    // Only version 5 files convert text types from UTF-16LE; REGEDIT4 bytes stay as written.
    if (unicodeFile && isUtf16TextType(type)) bytes = utf16leToUtf8(bytes, 0);
    value = Value{type, bytes, "", 0};
    return true;
}

// False when the line is not a value line that can be read.
static bool readValueLine(const Line& line, bool unicodeFile, std::map<std::string, Value>& values) {
    const std::string& text = line.text;
    std::string name;
    size_t pos = 0;
    // parse passes no empty lines, so text[0] exists; "@" names the default value with the empty
    // name.
    if (text[0] == '@') {
        pos = 1;
    } else if (!readQuoted(text, pos, name)) {
        return false;
    }
    while (pos < text.size() && (text[pos] == ' ' || text[pos] == '\t')) ++pos;
    if (pos >= text.size() || text[pos] != '=') return false;
    std::string data = trim(text.substr(pos + 1));
    // The map key is lower-cased for lookup, while value.name keeps the spelling for listings.
    std::string key = lowerAscii(name);
    if (data == "-") {
        values.erase(key);
        return true;
    }
    Value value;
    if (!readData(data, unicodeFile, value)) return false;
    value.name = name;
    value.line = line.number;
    values[key] = value;
    return true;
}

static bool readHeader(const std::string& line, bool& unicodeFile) {
    if (line == "Windows Registry Editor Version 5.00") {
        unicodeFile = true;
        return true;
    }
    unicodeFile = false;
    return line == "REGEDIT4";
}

// The file's logical lines, its byte-order mark or UTF-16 taken off.
static std::vector<Line> fileLines(const std::string& fileBytes) {
    std::string text;
    // Only the FF FE mark is taken as UTF-16.
    bool utf16 = fileBytes.size() >= 2 && static_cast<uint8_t>(fileBytes[0]) == 0xFF &&
                 static_cast<uint8_t>(fileBytes[1]) == 0xFE;
    if (utf16) {
        text = utf16leToUtf8(fileBytes, 2);
    } else if (fileBytes.compare(0, 3, "\xEF\xBB\xBF") == 0) {
        text = fileBytes.substr(3);
    } else {
        text = fileBytes;
    }
    return logicalLines(text);
}

// The position of the header line, or the number of lines when there is none.
static size_t headerLine(const std::vector<Line>& lines, bool& unicodeFile) {
    size_t i = 0;
    while (i < lines.size() && lines[i].text.empty()) ++i;
    unicodeFile = false;
    if (i == lines.size() || !readHeader(lines[i].text, unicodeFile)) return lines.size();
    return i;
}

bool hasKnownHeader(const std::string& fileBytes) {
    std::vector<Line> lines = fileLines(fileBytes);
    bool unicodeFile = false;
    return headerLine(lines, unicodeFile) < lines.size();
}

Keys parse(const std::string& fileBytes, std::vector<std::string>* problems) {
    Keys keys;
    std::vector<Line> lines = fileLines(fileBytes);
    bool unicodeFile = false;
    size_t i = headerLine(lines, unicodeFile);
    if (i == lines.size()) return keys;
    const std::string root = "hkey_local_machine";
    std::map<std::string, Value>* current = nullptr;
    for (++i; i < lines.size(); ++i) {
        const std::string& line = lines[i].text;
        if (line.empty() || line[0] == ';') continue;
        bool understood = true;
        if (line[0] == '[') {
            // current is cleared before anything else, so values after a bad, deleted or foreign
            // key land in the throwaway map.
            current = nullptr;
            size_t close = line.rfind(']');
            understood = close != std::string::npos;
            if (!understood && problems) problems->push_back("line " + std::to_string(lines[i].number) + ": " + line.substr(0, 80));
            // A "[-...]" line only ends the current key; no key is removed.
            if (close == std::string::npos || line.compare(0, 2, "[-") == 0) continue;
            // "[HKEY_LOCAL_MACHINE\Software\X\]" becomes "software\x" after the root and the outer
            // backslashes are cut.
            std::string path = lowerAscii(line.substr(1, close - 1));
            if (path.compare(0, root.size(), root) != 0) continue;
            path = path.substr(root.size());
            // Requires a backslash after the root, so "hkey_local_machinex" is not taken as it.
            if (!path.empty() && path[0] != '\\') continue;
            while (!path.empty() && path[0] == '\\') path.erase(0, 1);
            while (!path.empty() && path.back() == '\\') path.pop_back();
            // operator[] makes an empty key if new; a key named twice keeps adding to the same
            // map, and the root itself is "".
            current = &keys[path];
            continue;
        }
        std::map<std::string, Value> ignored;
        understood = readValueLine(lines[i], unicodeFile, current ? *current : ignored);
        if (!understood && problems) problems->push_back("line " + std::to_string(lines[i].number) + ": " + line.substr(0, 80));
    }
    return keys;
}

}  // namespace regfile
}  // namespace platform
