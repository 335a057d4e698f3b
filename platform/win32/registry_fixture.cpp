// Test support: writes real registry values under HKEY_LOCAL_MACHINE.
#include "platform/registry_fixture.h"

#include <windows.h>
#include <sddl.h>

namespace platform {
namespace fixture {

namespace {

// Default maps to 0, the caller's own view, while Bits64 names the 64-bit view explicitly.
REGSAM viewFlag(RegView view) {
    switch (view) {
        case RegView::Bits32: return KEY_WOW64_32KEY;
        case RegView::Bits64: return KEY_WOW64_64KEY;
        default: return 0;
    }
}

void setValue(const std::string& subKey, const std::string& name, DWORD type, const void* data, DWORD size,
              RegView view) {
    HKEY key;
    // Creates the key and any missing parents; if that fails, the value is silently not written.
    if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, subKey.c_str(), 0, nullptr, 0, KEY_SET_VALUE | viewFlag(view), nullptr,
                        &key, nullptr) != ERROR_SUCCESS)
        return;
    RegSetValueExA(key, name.c_str(), 0, type, static_cast<const BYTE*>(data), size);
    RegCloseKey(key);
}

void deleteTree(const std::string& subKey, REGSAM flag) {
    HKEY key;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, subKey.c_str(), 0, KEY_ALL_ACCESS | flag, &key) != ERROR_SUCCESS) return;
    RegDeleteTreeA(key, nullptr);  // subkeys and values; the key itself stays
    RegCloseKey(key);
    // The now-empty key goes last, in the same view it was opened in.
    RegDeleteKeyExA(HKEY_LOCAL_MACHINE, subKey.c_str(), flag, 0);
}

}  // namespace

bool registryHasViews() { return true; }

void setRegString(const std::string& subKey, const std::string& name, const std::string& value, RegView view) {
    // The size counts the terminating zero, as REG_SZ and REG_EXPAND_SZ values store it.
    setValue(subKey, name, REG_SZ, value.c_str(), static_cast<DWORD>(value.size() + 1), view);
}

void setRegExpandString(const std::string& subKey, const std::string& name, const std::string& value, RegView view) {
    setValue(subKey, name, REG_EXPAND_SZ, value.c_str(), static_cast<DWORD>(value.size() + 1), view);
}

void setRegDword(const std::string& subKey, const std::string& name, uint32_t value, RegView view) {
    DWORD v = value;
    setValue(subKey, name, REG_DWORD, &v, sizeof v, view);
}

void setRegBinary(const std::string& subKey, const std::string& name, const std::string& bytes, RegView view) {
    // Binary data is written byte for byte with no terminator, and it may hold zeros.
    setValue(subKey, name, REG_BINARY, bytes.data(), static_cast<DWORD>(bytes.size()), view);
}

void deleteRegKey(const std::string& subKey) {
    // Both views are cleared, so a key written to either is removed; a view without the key is
    // skipped.
    deleteTree(subKey, KEY_WOW64_64KEY);
    deleteTree(subKey, KEY_WOW64_32KEY);
}

void openRegKeyToUsers(const std::string& subKey) {
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    // Unlike protectRegistryKey there is no "P", so inherited entries stay, and "BU", the built-in
    // Users group, gets read access.
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorA("D:(A;CI;KA;;;BA)(A;CI;KA;;;SY)(A;CI;KR;;;BU)",
                                                              SDDL_REVISION_1, &descriptor, nullptr))
        return;
    HKEY key;
    // WRITE_DAC alone is enough to replace the list; a missing key is created in the caller's own
    // view.
    if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, subKey.c_str(), 0, nullptr, 0, WRITE_DAC, nullptr, &key, nullptr) ==
        ERROR_SUCCESS) {
        RegSetKeySecurity(key, DACL_SECURITY_INFORMATION, descriptor);
        RegCloseKey(key);
    }
    LocalFree(descriptor);
}

std::string registryFilePath() { return std::string(); }

}  // namespace fixture
}  // namespace platform
