#include "platform/registry.h"

#include <windows.h>

#include <cstring>

namespace platform {

long readRegString(const char* subKey, const char* valueName, char* buffer, size_t capacity) {
    HKEY key;
    LONG rc = RegOpenKeyExA(HKEY_LOCAL_MACHINE, subKey, 0, KEY_QUERY_VALUE, &key);
    if (rc != ERROR_SUCCESS) return rc;
    if (capacity > 0) {
        // One byte more than the query may fill, so the bytes always end as text.
        char data[kRegistryTextBytes + 1] = {0};
        DWORD size = kRegistryTextBytes;
        buffer[0] = '\0';
        if (RegQueryValueExA(key, valueName, nullptr, nullptr, reinterpret_cast<BYTE*>(data), &size) ==
            ERROR_SUCCESS) {
            size_t length = std::strlen(data);
            if (length < capacity) std::memcpy(buffer, data, length + 1);
        }
    }
    RegCloseKey(key);
    return 0;
}

uint32_t readRegDword(const char* subKey, const char* valueName, uint32_t defaultValue) {
    HKEY key;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, subKey, 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS) return defaultValue;
    DWORD value = defaultValue;
    DWORD size = sizeof value;
    if (RegQueryValueExA(key, valueName, nullptr, nullptr, reinterpret_cast<BYTE*>(&value), &size) != ERROR_SUCCESS)
        value = defaultValue;
    RegCloseKey(key);
    return value;
}

std::string describeRegistry(const std::vector<std::string>& subKeys) {
    std::string line = "Settings read from the registry";
    for (const std::string& subKey : subKeys) {
        HKEY key;
        LONG rc = RegOpenKeyExA(HKEY_LOCAL_MACHINE, subKey.c_str(), 0, KEY_QUERY_VALUE, &key);
        if (rc == ERROR_SUCCESS) {
            RegCloseKey(key);
            continue;
        }
        line += "; key HKEY_LOCAL_MACHINE\\" + subKey + " cannot be opened (error " + std::to_string(rc) +
                "), whose values are the defaults";
    }
    return line;
}

bool settingsReadableByOthers(std::string*, uint32_t*) { return false; }

}  // namespace platform
