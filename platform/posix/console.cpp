#include "platform/console.h"

#include <cstring>
#include <unistd.h>

namespace platform {

void consoleWrite(const char* bytes, size_t size) {
    while (size > 0) {
        ssize_t n = ::write(STDOUT_FILENO, bytes, size);
        if (n <= 0) return;
        bytes += n;
        size -= static_cast<size_t>(n);
    }
}

void consoleWrite(const char* text) { consoleWrite(text, std::strlen(text)); }

}  // namespace platform
