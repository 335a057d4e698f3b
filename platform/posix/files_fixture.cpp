#include "platform/files_fixture.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <ctime>

namespace platform {
namespace fixture {

namespace {

enum Way { kNone = 0, kImmutable = 1, kReadOnlyFolder = 2 };

std::string folderOf(const std::string& path) {
    size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? std::string(".") : path.substr(0, slash);
}

bool setImmutable(int fd, bool on) {
    int flags = 0;
    if (ioctl(fd, FS_IOC_GETFLAGS, &flags) != 0) return false;
    flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
    return ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
}

// A probe: can a file beside `path` be removed?
bool folderRefusesDeletes(const std::string& path) {
    std::string probe = path + ".probe";
    chmod(folderOf(path).c_str(), 0755);
    int fd = open(probe.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    close(fd);
    chmod(folderOf(path).c_str(), 0555);
    bool refused = unlink(probe.c_str()) != 0;
    chmod(folderOf(path).c_str(), 0755);
    unlink(probe.c_str());
    return refused;
}

}  // namespace

bool setFileAge(const std::string& path, uint32_t seconds) {
    struct timeval times[2] = {};
    times[0].tv_sec = times[1].tv_sec = time(nullptr) - static_cast<time_t>(seconds);
    return utimes(path.c_str(), times) == 0;
}

UndeletableFile::UndeletableFile(const std::string& path) : path_(path) {
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return;
    if (setImmutable(fd, true)) {
        way_ = kImmutable;
        holds_ = true;
    }
    close(fd);
    if (holds_ || !folderRefusesDeletes(path)) return;
    way_ = kReadOnlyFolder;
    holds_ = chmod(folderOf(path).c_str(), 0555) == 0;
}

UndeletableFile::~UndeletableFile() {
    if (way_ == kImmutable) {
        int fd = open(path_.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd >= 0) {
            setImmutable(fd, false);
            close(fd);
        }
    } else if (way_ == kReadOnlyFolder) {
        chmod(folderOf(path_).c_str(), 0755);
    }
}

}  // namespace fixture
}  // namespace platform
