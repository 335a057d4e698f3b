/*
 * Answers registry queries from a regedit export file. The file's path comes from UASYNC_REGISTRY
 * or a fixed default. Each query reads and parses the whole file again through loadKeys, so a
 * changed file shows on the next call. Keys and value names match case-insensitively, and a
 * trailing backslash on a key is ignored. A file that cannot be read gives no keys, so queries
 * answer as for a missing key.
 */
#include "platform/registry.h"

#include "reg_file.h"
#include "whole_file.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace platform {

namespace {

// queryRegText reports this when the key is absent.
constexpr long kErrorFileNotFound = 2;  // what the registry answers for a missing key

std::string registryPath() {
    const char* path = std::getenv("UASYNC_REGISTRY");
    // An empty variable falls back to the default, as an unset one does.
    return (path && *path) ? path : "/etc/uasync/registry.reg";
}

// The file's bytes; false with the reason when it cannot be read.
bool readRegistryFile(const std::string& path, std::string& bytes, std::string& why) {
    struct stat st {};
    if (stat(path.c_str(), &st) != 0) {
        // ENOTDIR is when a part of the path is a file, which also counts as missing.
        why = (errno == ENOENT || errno == ENOTDIR) ? "missing" : errno == EACCES ? "permission denied" : std::strerror(errno);
        return false;
    }
    if (S_ISDIR(st.st_mode)) {
        why = "a folder, not a file";
        return false;
    }
    // Cleared so that a read failure leaving errno zero is reported as permission denied.
    errno = 0;
    if (!readWholeFile(path, bytes)) {
        why = (errno == EACCES || errno == 0) ? "permission denied" : std::strerror(errno);
        return false;
    }
    return true;
}

regfile::Keys loadKeys() {
    std::string bytes, why;
    if (!readRegistryFile(registryPath(), bytes, why)) return regfile::Keys();
    return regfile::parse(bytes);
}

std::string normalisedKey(const char* subKey) {
    // A null key means the root key ""; "Software\X\" becomes "software\x".
    std::string key = regfile::lowerAscii(subKey ? subKey : "");
    while (!key.empty() && key.back() == '\\') key.pop_back();
    return key;
}

// The key's values, or null when the key cannot be opened.
const std::map<std::string, regfile::Value>* openKey(const regfile::Keys& keys, const char* subKey) {
    auto it = keys.find(normalisedKey(subKey));
    return it == keys.end() ? nullptr : &it->second;
}

const regfile::Value* queryValue(const std::map<std::string, regfile::Value>& values, const char* name) {
    auto it = values.find(regfile::lowerAscii(name ? name : ""));
    return it == values.end() ? nullptr : &it->second;
}

}  // namespace

// %NAME% replaced by the environment's value, as the system expands a REG_EXPAND_SZ; a
// name the environment lacks stays as written.
static std::string expandReferences(const std::string& text) {
    std::string out;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t open = text.find('%', pos);
        size_t close = open == std::string::npos ? std::string::npos : text.find('%', open + 1);
        // A '%' with no closing '%' is copied as written, along with the rest.
        if (close == std::string::npos) {
            out += text.substr(pos);
            break;
        }
        out += text.substr(pos, open - pos);
        std::string name = text.substr(open + 1, close - open - 1);
        const char* value = name.empty() ? nullptr : std::getenv(name.c_str());
        if (value) {
            out += value;
            pos = close + 1;
        } else {
            out += '%' + name;
            // "%A%HOME%" with A unset keeps "%A" and still expands "%HOME%" from the shared '%'.
            pos = close;  // the closing '%' may open the next reference
        }
    }
    return out;
}

RegText queryRegText(const char* subKey, const char* valueName) {
    RegText result;
    regfile::Keys keys = loadKeys();
    const auto* values = openKey(keys, subKey);
    if (!values) {
        result.code = kErrorFileNotFound;
        return result;
    }
    const regfile::Value* value = queryValue(*values, valueName);
    if (!value) {
        result.state = RegRead::NoValue;
        return result;
    }
    result.typeName = registryTypeName(value->type);
    if (value->type != 1 && value->type != 2) {
        result.state = RegRead::WrongType;
        return result;
    }
    // The bytes are taken as text, up to their first NUL.
    std::string text(value->bytes.c_str(), strnlen(value->bytes.data(), value->bytes.size()));
    if (value->type == 2) text = expandReferences(text);
    // The +1 counts a terminating NUL against kRegistryTextBytes; a text that is too long is not
    // returned.
    result.state = text.size() + 1 > kRegistryTextBytes ? RegRead::TooLong : RegRead::Found;
    if (result.state == RegRead::Found) result.text = text;
    return result;
}

RegNumber queryRegNumber(const char* subKey, const char* valueName) {
    RegNumber result;
    regfile::Keys keys = loadKeys();
    const auto* values = openKey(keys, subKey);
    if (!values) return result;
    const regfile::Value* value = queryValue(*values, valueName);
    if (!value) {
        result.state = RegRead::NoValue;
        return result;
    }
    result.typeName = registryTypeName(value->type);
    // A dword must have exactly four bytes; hex(4):01,02 is refused with " of 2 bytes" added to
    // its type name.
    if (value->type != 4 || value->bytes.size() != 4) {
        if (value->type == 4) result.typeName += " of " + std::to_string(value->bytes.size()) + " bytes";
        result.state = RegRead::WrongType;
        return result;
    }
    // Little-endian: the bytes 2a 00 00 00 give 42.
    for (size_t i = 0; i < 4; ++i)
        result.value |= static_cast<uint32_t>(static_cast<uint8_t>(value->bytes[i])) << (8 * i);
    result.state = RegRead::Found;
    return result;
}

std::vector<RegValueName> listRegValueNames(const char* subKey) {
    std::vector<RegValueName> names;
    regfile::Keys keys = loadKeys();
    const auto* values = openKey(keys, subKey);
    if (!values) return names;
    for (const auto& entry : *values)
        names.push_back(RegValueName{entry.second.name, "line " + std::to_string(entry.second.line)});
    return names;
}

std::vector<std::string> registrySyntaxProblems() {
    std::string bytes, why;
    std::vector<std::string> problems;
    // An unreadable file gives no problems; describeRegistry gives the reason.
    if (readRegistryFile(registryPath(), bytes, why)) regfile::parse(bytes, &problems);
    return problems;
}

std::string describeRegistry(const std::vector<std::string>& subKeys) {
    std::string path = registryPath();
    std::string bytes, why;
    // A readable file without a header is reported as not a registry export.
    if (readRegistryFile(path, bytes, why) && !regfile::hasKnownHeader(bytes)) why = "not a registry export";
    if (!why.empty()) return "Registry file " + path + " could not be read (" + why + "): default settings apply";
    std::string line = "Settings read from registry file " + path;
    regfile::Keys keys = regfile::parse(bytes);
    for (const std::string& subKey : subKeys) {
        if (!openKey(keys, subKey.c_str()))
            line += "; it has no key HKEY_LOCAL_MACHINE\\" + subKey + ", whose values are the defaults";
    }
    return line;
}

bool settingsReadableByOthers(std::string* path, uint32_t* mode) {
    std::string file = registryPath();
    struct stat st {};
    // Only the others-read bit is checked; on false, *path and *mode are left unchanged.
    if (stat(file.c_str(), &st) != 0 || (st.st_mode & S_IROTH) == 0) return false;
    *path = file;
    *mode = static_cast<uint32_t>(st.st_mode & 07777);
    return true;
}

bool protectRegistryKey(const char*, const char*) { return true; }

std::vector<std::string> registryKeysReadableByUsers(const std::vector<std::string>&) { return {}; }

}  // namespace platform
