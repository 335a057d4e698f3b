// Read-only access to settings under HKEY_LOCAL_MACHINE. On Windows this is the
// registry; elsewhere an exported registry file (regedit's format) stands in for it,
// found through the environment variable UASYNC_REGISTRY, else /etc/uasync/registry.reg.
//
// 64-bit Windows keeps HKEY_LOCAL_MACHINE\Software apart for 32-bit programs (the
// 32-bit view, under WOW6432Node). A 64-bit program reads a key that its own view
// lacks from the 32-bit view, where a 32-bit installation it replaces left its
// settings; a 32-bit program reads its own view only.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace platform {

// The number of bytes a value may have to be read as text (terminator included).
constexpr size_t kRegistryTextBytes = 260;

// What a typed read of one value found.
enum class RegRead { Found, NoKey, NoValue, TooLong, WrongType };

// A text value: REG_SZ as stored, REG_EXPAND_SZ with its %NAME% references expanded
// from the environment; the bytes up to their first NUL. TooLong beyond
// kRegistryTextBytes (expanded); WrongType for any other type, named in `typeName`.
struct RegText {
    RegRead state = RegRead::NoKey;
    std::string text;
    std::string typeName;  // the stored type, for the reports
    long code = 0;         // the system's error code when the key could not be opened
};
RegText queryRegText(const char* subKey, const char* valueName);

// A number value: REG_DWORD only; any other type (a text "30" too) is WrongType.
struct RegNumber {
    RegRead state = RegRead::NoKey;
    uint32_t value = 0;
    std::string typeName;
};
RegNumber queryRegNumber(const char* subKey, const char* valueName);

// The registry's name of a value type.
inline std::string registryTypeName(unsigned long type) {
    switch (type) {
        case 0: return "REG_NONE";
        case 1: return "REG_SZ";
        case 2: return "REG_EXPAND_SZ";
        case 3: return "REG_BINARY";
        case 4: return "REG_DWORD";
        case 5: return "REG_DWORD_BIG_ENDIAN";
        case 7: return "REG_MULTI_SZ";
        case 11: return "REG_QWORD";
        default: return "type " + std::to_string(type);
    }
}

// A value stored under a key: its name as written, and where (a line of the registry
// file; empty in a real registry).
struct RegValueName {
    std::string name;
    std::string where;
};
std::vector<RegValueName> listRegValueNames(const char* subKey);

// The lines of the registry file that are not registry syntax and were skipped, each
// as "line N: <text>". None in a real registry.
std::vector<std::string> registrySyntaxProblems();

// Opens `subKey` for query. If that fails, returns the system's error code and leaves
// `buffer` as it was. Otherwise reads the value's bytes as text into `buffer`; when the
// value is missing, longer than kRegistryTextBytes, or does not fit `capacity` with its
// terminator, or is not a text (queryRegText), the buffer becomes the empty text.
// Returns 0 once the key was opened.
// Both are the same on every system, built on the two queries above.
inline long readRegString(const char* subKey, const char* valueName, char* buffer, size_t capacity) {
    RegText value = queryRegText(subKey, valueName);
    if (value.state == RegRead::NoKey) return value.code;
    if (capacity == 0) return 0;
    buffer[0] = '\0';
    if (value.state == RegRead::Found && value.text.size() < capacity)
        std::memcpy(buffer, value.text.c_str(), value.text.size() + 1);
    return 0;
}

// The REG_DWORD value, or `defaultValue` when the key or value is missing or the value
// is of another type (queryRegNumber).
inline uint32_t readRegDword(const char* subKey, const char* valueName, uint32_t defaultValue) {
    RegNumber value = queryRegNumber(subKey, valueName);
    return value.state == RegRead::Found ? value.value : defaultValue;
}

// One line for the start-up report: where the settings are read from (on Windows the
// registry view, and any key read from the other view; elsewhere the one registry
// file) and, when they or one of `subKeys` cannot be read, why (the defaults then apply).
std::string describeRegistry(const std::vector<std::string>& subKeys);

// True, with the file's path and permission bits, when the settings are in a file that
// every user of the machine may read: it holds the passwords. False otherwise, and on
// Windows, whose keys are checked by registryKeysReadableByUsers.
bool settingsReadableByOthers(std::string* path, uint32_t* mode);

// The settings keys hold passwords, and a key under HKEY_LOCAL_MACHINE\Software gives
// every local user read by default. Windows: lets only Administrators, SYSTEM and, when
// given, `account` (the service's login account) reach the key, which is made when it
// is missing; false with the system's code in lastError(). Elsewhere the one registry
// file's permission bits guard it (see settingsReadableByOthers): nothing to do.
bool protectRegistryKey(const char* subKey, const char* account);
// Those of `subKeys` that every local user (Users, Everyone, Authenticated Users,
// Interactive) may read; always none where a registry file stands in.
std::vector<std::string> registryKeysReadableByUsers(const std::vector<std::string>& subKeys);

}  // namespace platform
