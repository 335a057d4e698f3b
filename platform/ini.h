// The service's identity file beside the executable.
#pragma once
#include <string>

namespace platform {

// Windows: the executable's path with its last three characters replaced by "ini".
// Elsewhere: the extension replaced by ".ini", or ".ini" appended when there is none.
std::string iniPathForExecutable(const std::string& executablePath);

// What the system's profile-string reader gives for [section] key, with the empty
// text as default, read into 260 bytes (at most 259 characters).
std::string readIniString(const std::string& iniPath, const char* section, const char* key);

}  // namespace platform
