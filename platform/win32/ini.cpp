/*
 * Derives the settings file's path from the executable's, replacing its last three characters with
 * "ini", and reads single keys from it with the Windows profile API.
 */
#include "platform/ini.h"

#include <windows.h>

namespace platform {

std::string iniPathForExecutable(const std::string& executablePath) {
    if (executablePath.size() < 3) return "ini";
    return executablePath.substr(0, executablePath.size() - 3) + "ini";
}

std::string readIniString(const std::string& iniPath, const char* section, const char* key) {
    char value[260] = "";
    GetPrivateProfileStringA(section, key, "", value, sizeof value, iniPath.c_str());
    return value;
}

}  // namespace platform
