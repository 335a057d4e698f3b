// Test support only: writes registry values that readRegString / readRegDword then
// see. On Windows it writes the real registry; elsewhere a registry file of its own.
#pragma once
#include <cstdint>
#include <string>

namespace platform {
namespace fixture {

void setRegString(const std::string& subKey, const std::string& name, const std::string& value);
void setRegDword(const std::string& subKey, const std::string& name, uint32_t value);
void setRegBinary(const std::string& subKey, const std::string& name, const std::string& bytes);
void deleteRegKey(const std::string& subKey);

// Where the registry file lives (empty on Windows, which has a real registry).
std::string registryFilePath();

}  // namespace fixture
}  // namespace platform
