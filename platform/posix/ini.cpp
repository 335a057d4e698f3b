/*
 * Linux counterpart of the Windows profile-string lookup: it derives the ini path from the
 * executable path and reads a value by scanning the whole file line by line. Section and key names
 * compare without regard to case, lines starting with ';' are skipped, and the first matching key
 * inside a matching section gives the value.
 */
#include "platform/ini.h"

#include "whole_file.h"

#include <strings.h>

#include <algorithm>
#include <string>

namespace platform {

namespace {

// Folders of installed programs, whose configuration lives under /etc.
bool isSystemProgramFolder(const std::string& folder) {
    for (const char* system : {"/usr/sbin", "/usr/bin", "/sbin", "/bin"}) {
        if (folder == system) return true;
    }
    return false;
}

}  // namespace

std::string iniPathForExecutable(const std::string& executablePath) {
    size_t slash = executablePath.find_last_of('/');
    size_t dot = executablePath.find_last_of('.');
    // A dot counts as an extension only after the last slash: "/opt/app.d/run" keeps its whole
    // name and gives "/opt/app.d/run.ini".
    bool hasExtension = dot != std::string::npos && (slash == std::string::npos || dot > slash);
    std::string stem = hasExtension ? executablePath.substr(0, dot) : executablePath;
    // Only the folder directly holding the program counts: "/usr/sbin/uasync" gives
    // "/etc/uasync/uasync.ini", but "/usr/local/bin/x" gives "/usr/local/bin/x.ini".
    if (slash != std::string::npos && isSystemProgramFolder(executablePath.substr(0, slash))) {
        std::string program = stem.substr(slash + 1);
        return "/etc/" + program + "/" + program + ".ini";
    }
    return stem + ".ini";
}

static std::string trimmed(const std::string& s) {
    const char* blanks = " \t\r\n";
    size_t first = s.find_first_not_of(blanks);
    if (first == std::string::npos) return std::string();
    size_t last = s.find_last_not_of(blanks);
    return s.substr(first, last - first + 1);
}

static bool sameName(const std::string& a, const char* b) { return strcasecmp(a.c_str(), b) == 0; }

// Reads like the Windows profile-string reader: names without regard to case, the
// value trimmed and freed of one pair of enclosing quotes, cut to `limit` characters.
std::string readIniString(const std::string& iniPath, const char* section, const char* key) {
    const size_t limit = 259;
    std::string text;
    readWholeFile(iniPath, text);  // a file that cannot be opened holds no value
    bool inSection = false;
    for (size_t start = 0; start < text.size();) {
        // A last line without '\n' ends at the end of the text; start then passes the size and the
        // loop stops.
        size_t end = std::min(text.find('\n', start), text.size());
        std::string t = trimmed(text.substr(start, end - start));
        start = end + 1;
        if (t.empty() || t[0] == ';') continue;
        if (t[0] == '[') {
            size_t close = t.find(']');
            // A header without ']' ends the current section without opening another, so the keys
            // after it are ignored.
            inSection = close != std::string::npos && sameName(trimmed(t.substr(1, close - 1)), section);
            continue;
        }
        size_t eq = t.find('=');
        if (!inSection || eq == std::string::npos || !sameName(trimmed(t.substr(0, eq)), key)) continue;
        std::string value = trimmed(t.substr(eq + 1));
        // Quotes come off only when both ends carry the same mark, so a value like "abc' is kept
        // as it stands.
        if (value.size() >= 2 && (value[0] == '"' || value[0] == '\'') && value.back() == value[0])
            value = value.substr(1, value.size() - 2);
        // The cut comes after unquoting: 259 characters, the 260-byte buffer less its terminator.
        return value.substr(0, limit);
    }
    return std::string();
}

}  // namespace platform
