// Test support: keeps the values the tests set and writes them as a REGEDIT4 file,
// which UASYNC_REGISTRY then points at.
#include "platform/registry_fixture.h"

#include "reg_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>

namespace platform {
namespace fixture {

namespace {

struct Stored {
    std::string kind;  // "text", "dword", "hex", "hex(2)"
    std::string data;
};
std::map<std::string, std::map<std::string, Stored>> g_keys;

std::string quoted(const std::string& s) {
    std::string out = "\"";
    for (char c : s) {
        if (c == '\\' || c == '"') out += '\\';
        out += c;
    }
    return out + "\"";
}

void save() {
    std::ofstream out(registryFilePath(), std::ios::binary | std::ios::trunc);
    out << "REGEDIT4\r\n";
    for (const auto& key : g_keys) {
        out << "\r\n[HKEY_LOCAL_MACHINE\\" << key.first << "]\r\n";
        for (const auto& value : key.second) {
            out << quoted(value.first) << "=";
            if (value.second.kind == "text") {
                out << quoted(value.second.data);
            } else if (value.second.kind == "dword") {
                out << "dword:" << value.second.data;
            } else {
                out << (value.second.kind == "hex(2)" ? "hex(2):" : "hex:");
                for (size_t i = 0; i < value.second.data.size(); ++i) {
                    char hex[4];
                    std::snprintf(hex, sizeof hex, "%02x", static_cast<unsigned char>(value.second.data[i]));
                    out << (i ? "," : "") << hex;
                }
            }
            out << "\r\n";
        }
    }
    out.close();
    // Private, as a settings file with passwords should be (the service warns otherwise).
    chmod(registryFilePath().c_str(), 0600);
    setenv("UASYNC_REGISTRY", registryFilePath().c_str(), 1);
}

}  // namespace

void openRegKeyToUsers(const std::string&) {}

std::string registryFilePath() {
    const char* tmp = std::getenv("TMPDIR");
    return std::string(tmp && *tmp ? tmp : "/tmp") + "/uasync-test-registry-" + std::to_string(getpid()) + ".reg";
}

bool registryHasViews() { return false; }

// One file, no views: `view` changes nothing.
void setRegString(const std::string& subKey, const std::string& name, const std::string& value, RegView) {
    g_keys[subKey][name] = Stored{"text", value};
    save();
}

void setRegExpandString(const std::string& subKey, const std::string& name, const std::string& value, RegView) {
    g_keys[subKey][name] = Stored{"hex(2)", value + '\0'};
    save();
}

void setRegDword(const std::string& subKey, const std::string& name, uint32_t value, RegView) {
    char hex[16];
    std::snprintf(hex, sizeof hex, "%08x", value);
    g_keys[subKey][name] = Stored{"dword", hex};
    save();
}

void setRegBinary(const std::string& subKey, const std::string& name, const std::string& bytes, RegView) {
    g_keys[subKey][name] = Stored{"hex", bytes};
    save();
}

// Removes the key with all its subkeys, as the registry's tree deletion does.
void deleteRegKey(const std::string& subKey) {
    std::string prefix = regfile::lowerAscii(subKey);
    for (auto it = g_keys.begin(); it != g_keys.end();) {
        std::string key = regfile::lowerAscii(it->first);
        bool below = key == prefix || key.compare(0, prefix.size() + 1, prefix + "\\") == 0;
        it = below ? g_keys.erase(it) : std::next(it);
    }
    save();
}

}  // namespace fixture
}  // namespace platform
