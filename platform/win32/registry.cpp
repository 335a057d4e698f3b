#include "platform/registry.h"

#include <windows.h>

#include <cstring>

namespace platform {

namespace {

struct View {
    REGSAM flag;
    const char* name;
};

// The views a key is looked for in, in this order.
#ifdef _WIN64
const View kViews[] = {{0, "the 64-bit registry view"}, {KEY_WOW64_32KEY, "the 32-bit registry view"}};
#else
const View kViews[] = {{0, "the 32-bit registry view"}};
#endif

// Opens `subKey` for query in the first view that has it. Only a key that is missing
// sends the search on: a key that exists but cannot be opened is the answer.
LONG openKey(const char* subKey, HKEY* key, const View** found = nullptr) {
    LONG rc = ERROR_FILE_NOT_FOUND;
    for (const View& view : kViews) {
        rc = RegOpenKeyExA(HKEY_LOCAL_MACHINE, subKey, 0, KEY_QUERY_VALUE | view.flag, key);
        if (rc == ERROR_SUCCESS && found) *found = &view;
        if (rc != ERROR_FILE_NOT_FOUND) break;
    }
    return rc;
}

}  // namespace

long readRegString(const char* subKey, const char* valueName, char* buffer, size_t capacity) {
    HKEY key;
    LONG rc = openKey(subKey, &key);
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
    if (openKey(subKey, &key) != ERROR_SUCCESS) return defaultValue;
    DWORD value = defaultValue;
    DWORD size = sizeof value;
    if (RegQueryValueExA(key, valueName, nullptr, nullptr, reinterpret_cast<BYTE*>(&value), &size) != ERROR_SUCCESS)
        value = defaultValue;
    RegCloseKey(key);
    return value;
}

// Names the view the settings came from: that of the first key found (else the
// program's own), and any key that came from another view.
std::string describeRegistry(const std::vector<std::string>& subKeys) {
    const View* main = nullptr;
    std::string notes;
    for (const std::string& subKey : subKeys) {
        HKEY key;
        const View* view = nullptr;
        LONG rc = openKey(subKey.c_str(), &key, &view);
        if (rc != ERROR_SUCCESS) {
            notes += "; key HKEY_LOCAL_MACHINE\\" + subKey + " cannot be opened (error " + std::to_string(rc) +
                     "), whose values are the defaults";
            continue;
        }
        RegCloseKey(key);
        if (!main) main = view;
        if (view != main) notes += "; key HKEY_LOCAL_MACHINE\\" + subKey + " read from " + view->name;
    }
    return std::string("Settings read from ") + (main ? main : &kViews[0])->name + notes;
}

bool settingsReadableByOthers(std::string*, uint32_t*) { return false; }

}  // namespace platform
