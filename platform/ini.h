// The service's identity file: beside the executable, or where the system keeps
// configuration for an installed program.
#pragma once
#include <string>

namespace platform {

// Windows: the executable's path with its last three characters replaced by "ini".
// Elsewhere: the extension replaced by ".ini", or ".ini" appended when there is none;
// but a program installed in /usr/sbin, /usr/bin, /sbin or /bin (a package's) reads
// /etc/<program>/<program>.ini, as /usr/sbin/uasync reads /etc/uasync/uasync.ini.
std::string iniPathForExecutable(const std::string& executablePath);

// What the system's profile-string reader gives for [section] key, with the empty
// text as default, read into 260 bytes (at most 259 characters).
std::string readIniString(const std::string& iniPath, const char* section, const char* key);

}  // namespace platform
