// Reader of exported registry files ("Windows Registry Editor Version 5.00" in UTF-16LE
// or UTF-8, and "REGEDIT4" in 8 bits): the stand-in for the registry on this platform.
#pragma once
#include <map>
#include <string>
#include <vector>

namespace platform {
namespace regfile {

struct Value {
    unsigned type;      // 1 text, 3 binary, 4 dword, or the N of hex(N)
    std::string bytes;  // as the registry would hand them out
    std::string name;   // as written in the file
    size_t line = 0;    // where it was set (first line 1)
};

// Lower-cased key path below HKEY_LOCAL_MACHINE -> lower-cased value name -> value
// ("" is the default value "@").
using Keys = std::map<std::string, std::map<std::string, Value>>;

// Parses the file's contents. A file without a known header yields no keys; a line
// that cannot be read, or has an unknown type, is skipped and, with `problems`, named
// there as "line N: <text>".
Keys parse(const std::string& fileBytes, std::vector<std::string>* problems = nullptr);

// True when the contents begin with one of the two headers that regedit writes.
bool hasKnownHeader(const std::string& fileBytes);

std::string lowerAscii(std::string s);

}  // namespace regfile
}  // namespace platform
