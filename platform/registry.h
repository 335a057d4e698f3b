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
#include <string>
#include <vector>

namespace platform {

// The number of bytes a value may have to be read as text (terminator included).
constexpr size_t kRegistryTextBytes = 260;

// Opens `subKey` for query. If that fails, returns the system's error code and leaves
// `buffer` as it was. Otherwise reads the value's bytes as text into `buffer`; when the
// value is missing, longer than kRegistryTextBytes, or does not fit `capacity` with its
// terminator, the buffer becomes the empty text. Returns 0 once the key was opened.
long readRegString(const char* subKey, const char* valueName, char* buffer, size_t capacity);

// The value's four bytes, or `defaultValue` when the key or value is missing or the
// value is longer than four bytes. The stored type is not looked at.
uint32_t readRegDword(const char* subKey, const char* valueName, uint32_t defaultValue);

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
