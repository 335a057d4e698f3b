/*
 * Reads a file whole through open and read, appending 4 KB chunks until end of file.
 */
#include "whole_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace platform {

bool readWholeFile(const std::string& path, std::string& bytes) {
    bytes.clear();
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    char buffer[4096];
    ssize_t n;
    while ((n = read(fd, buffer, sizeof buffer)) != 0) {
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) break;
        bytes.append(buffer, static_cast<size_t>(n));
    }
    int readError = errno;
    close(fd);
    errno = readError;  // the caller may tell why
    // Only a loop ended by end of file gives true; a failed read leaves n negative.
    return n == 0;
}

}  // namespace platform
