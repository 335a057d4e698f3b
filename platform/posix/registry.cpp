#include "platform/registry.h"

#include "reg_file.h"
#include "whole_file.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace platform {

namespace {

constexpr long kErrorFileNotFound = 2;  // what the registry answers for a missing key

std::string registryPath() {
    const char* path = std::getenv("UASYNC_REGISTRY");
    return (path && *path) ? path : "/etc/uasync/registry.reg";
}

// The file's bytes; false with the reason when it cannot be read.
bool readRegistryFile(const std::string& path, std::string& bytes, std::string& why) {
    struct stat st {};
    if (stat(path.c_str(), &st) != 0) {
        why = (errno == ENOENT || errno == ENOTDIR) ? "missing" : errno == EACCES ? "permission denied" : std::strerror(errno);
        return false;
    }
    if (S_ISDIR(st.st_mode)) {
        why = "a folder, not a file";
        return false;
    }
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

long readRegString(const char* subKey, const char* valueName, char* buffer, size_t capacity) {
    regfile::Keys keys = loadKeys();
    const auto* values = openKey(keys, subKey);
    if (!values) return kErrorFileNotFound;
    if (capacity == 0) return 0;
    buffer[0] = '\0';
    const regfile::Value* value = queryValue(*values, valueName);
    if (!value || value->bytes.size() > kRegistryTextBytes) return 0;
    // The bytes are taken as text, up to their first NUL.
    std::string text(value->bytes.c_str(), strnlen(value->bytes.data(), value->bytes.size()));
    if (text.size() < capacity) std::memcpy(buffer, text.c_str(), text.size() + 1);
    return 0;
}

uint32_t readRegDword(const char* subKey, const char* valueName, uint32_t defaultValue) {
    regfile::Keys keys = loadKeys();
    const auto* values = openKey(keys, subKey);
    if (!values) return defaultValue;
    const regfile::Value* value = queryValue(*values, valueName);
    if (!value || value->bytes.size() > 4) return defaultValue;
    // Fewer than four bytes overwrite only the low bytes, as a query into the variable does.
    uint32_t result = defaultValue;
    for (size_t i = 0; i < value->bytes.size(); ++i) {
        result &= ~(0xFFu << (8 * i));
        result |= static_cast<uint32_t>(static_cast<uint8_t>(value->bytes[i])) << (8 * i);
    }
    return result;
}

std::string describeRegistry(const std::vector<std::string>& subKeys) {
    std::string path = registryPath();
    std::string bytes, why;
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
    if (stat(file.c_str(), &st) != 0 || (st.st_mode & S_IROTH) == 0) return false;
    *path = file;
    *mode = static_cast<uint32_t>(st.st_mode & 07777);
    return true;
}

bool protectRegistryKey(const char*, const char*) { return true; }

std::vector<std::string> registryKeysReadableByUsers(const std::vector<std::string>&) { return {}; }

}  // namespace platform
