// Test support only: writes registry values that readRegString / readRegDword then
// see. On Windows it writes the real registry; elsewhere a registry file of its own.
#pragma once
#include <cstdint>
#include <string>

namespace platform {
namespace fixture {

// The registry view a value is written to: that of the running program, or the 32-bit
// or 64-bit one of 64-bit Windows. Where a registry file stands in, there are no views
// and every value goes to the one file.
enum class RegView { Own, Bits32, Bits64 };

// Whether the machine keeps 32-bit and 64-bit views apart.
bool registryHasViews();

void setRegString(const std::string& subKey, const std::string& name, const std::string& value,
                  RegView view = RegView::Own);
// A REG_EXPAND_SZ: its %NAME% references are expanded when read.
void setRegExpandString(const std::string& subKey, const std::string& name, const std::string& value,
                        RegView view = RegView::Own);
void setRegDword(const std::string& subKey, const std::string& name, uint32_t value, RegView view = RegView::Own);
void setRegBinary(const std::string& subKey, const std::string& name, const std::string& bytes,
                  RegView view = RegView::Own);
// Removes the key with all its subkeys from every view.
void deleteRegKey(const std::string& subKey);

// Windows: gives the key (made when missing) the list that HKEY_LOCAL_MACHINE\Software
// hands down, read for Users included. Elsewhere nothing: the file's mode stands for it.
void openRegKeyToUsers(const std::string& subKey);

// Where the registry file lives (empty on Windows, which has a real registry).
std::string registryFilePath();

}  // namespace fixture
}  // namespace platform
