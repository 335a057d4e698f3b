// Reading a small file whole with plain system calls. The stream classes would bring in
// the library's locale machinery, some 450 KB of resident pages, for two settings files.
#pragma once
#include <string>

namespace platform {

// The file's bytes in `bytes`; false when it cannot be opened or read (errno tells why).
bool readWholeFile(const std::string& path, std::string& bytes);

}  // namespace platform
