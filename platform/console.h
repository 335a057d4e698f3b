// Standard output, byte for byte (no newline translation), flushed at once.
#pragma once
#include <cstddef>

namespace platform {

void consoleWrite(const char* bytes, size_t size);
void consoleWrite(const char* text);

}  // namespace platform
