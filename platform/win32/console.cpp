#include "platform/console.h"

#include <windows.h>

#include <cstring>

namespace platform {

// Straight to the handle: no text-mode translation of "\n", nothing buffered.
void consoleWrite(const char* bytes, size_t size) {
    HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
    if (out == INVALID_HANDLE_VALUE || out == nullptr) return;
    while (size > 0) {
        DWORD written = 0;
        DWORD chunk = size > 0x10000 ? 0x10000 : static_cast<DWORD>(size);
        if (!WriteFile(out, bytes, chunk, &written, nullptr) || written == 0) return;
        bytes += written;
        size -= written;
    }
}

void consoleWrite(const char* text) { consoleWrite(text, std::strlen(text)); }

}  // namespace platform
