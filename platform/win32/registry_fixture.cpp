// Test support: writes real registry values under HKEY_LOCAL_MACHINE.
#include "platform/registry_fixture.h"

#include <windows.h>

namespace platform {
namespace fixture {

static void setValue(const std::string& subKey, const std::string& name, DWORD type, const void* data, DWORD size) {
    HKEY key;
    if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, subKey.c_str(), 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key, nullptr) !=
        ERROR_SUCCESS)
        return;
    RegSetValueExA(key, name.c_str(), 0, type, static_cast<const BYTE*>(data), size);
    RegCloseKey(key);
}

void setRegString(const std::string& subKey, const std::string& name, const std::string& value) {
    setValue(subKey, name, REG_SZ, value.c_str(), static_cast<DWORD>(value.size() + 1));
}

void setRegDword(const std::string& subKey, const std::string& name, uint32_t value) {
    DWORD v = value;
    setValue(subKey, name, REG_DWORD, &v, sizeof v);
}

void setRegBinary(const std::string& subKey, const std::string& name, const std::string& bytes) {
    setValue(subKey, name, REG_BINARY, bytes.data(), static_cast<DWORD>(bytes.size()));
}

void deleteRegKey(const std::string& subKey) { RegDeleteTreeA(HKEY_LOCAL_MACHINE, subKey.c_str()); }

std::string registryFilePath() { return std::string(); }

}  // namespace fixture
}  // namespace platform
