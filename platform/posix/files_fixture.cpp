/*
 * Linux test fixtures that set file ages, block deletion, give a file's journal stream identity
 * and cap file sizes. UndeletableFile tries the immutable attribute first; only when that fails
 * does it probe whether a read-only parent folder stops an unlink, and it takes that way just when
 * the probe shows it does. The destructor undoes whichever way was recorded in way_. FileSizeLimit
 * saves both rlimit values for the destructor to restore, and HeldFile does nothing here.
 */
#include "platform/files_fixture.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <csignal>
#include <ctime>
#include <string>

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
    // The flags are read, changed and written back so that the file's other attributes stay as
    // they were.
    if (ioctl(fd, FS_IOC_GETFLAGS, &flags) != 0) return false;
    flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
    return ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
}

// A probe: can a file beside `path` be removed?
bool folderRefusesDeletes(const std::string& path) {
    std::string probe = path + ".probe";
    // The folder is made writable first so the probe file can be created, and made writable again
    // afterwards so it can be removed.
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
    // Access and modification times are both set to now less seconds: 3600 makes fileAgeSeconds
    // report about an hour.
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
    // When the probe removes its file despite a read-only folder, holds_ stays false and way_
    // stays kNone.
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

std::string journalStreamOf(const std::string& path) {
    struct stat st {};
    if (stat(path.c_str(), &st) != 0) return std::string();
    return std::to_string(static_cast<unsigned long long>(st.st_dev)) + ":" +
           std::to_string(static_cast<unsigned long long>(st.st_ino));
}

// The system's file size limit of the process; the signal it sends at the limit is
// ignored meanwhile, so that the write returns short instead.
FileSizeLimit::FileSizeLimit(uint64_t bytes) {
    struct rlimit old {};
    if (getrlimit(RLIMIT_FSIZE, &old) != 0) return;
    saved_[0] = old.rlim_cur;
    saved_[1] = old.rlim_max;
    // Without this, SIGXFSZ would end the test process at the limit instead of letting the write
    // come back short.
    std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit limited = old;
    // Only the soft limit changes; the hard limit keeps its old value, so the destructor can raise
    // the soft limit back.
    limited.rlim_cur = static_cast<rlim_t>(bytes);
    holds_ = setrlimit(RLIMIT_FSIZE, &limited) == 0;
}

FileSizeLimit::~FileSizeLimit() {
    if (!holds_) return;
    struct rlimit old {};
    old.rlim_cur = static_cast<rlim_t>(saved_[0]);
    old.rlim_max = static_cast<rlim_t>(saved_[1]);
    setrlimit(RLIMIT_FSIZE, &old);
    // Restored after the limit, so no pending write past it can raise the default signal while the
    // cap is still on.
    std::signal(SIGXFSZ, SIG_DFL);
}

// Files here have no sharing modes: nothing to hold.
HeldFile::HeldFile(const std::string&) {}
HeldFile::~HeldFile() {}

}  // namespace fixture
}  // namespace platform
