#include "platform/named_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <map>
#include <mutex>
#include <string>

namespace platform {

// A lock file per name in a system-wide folder; flock is released by the kernel when
// the holder dies, as Windows abandons a dead holder's mutex.
static std::string lockFolder() {
    struct stat st {};
    if (stat("/run/lock", &st) == 0 && S_ISDIR(st.st_mode) && access("/run/lock", W_OK) == 0)
        return "/run/lock";
    return "/tmp";
}

// flock excludes other processes but not a second thread of the holder's process,
// which uses the same descriptor: a mutex per lock excludes those, as a Windows mutex
// does. Handles are never closed, so neither are their mutexes.
static std::mutex& threadsOf(NamedLockHandle lock) {
    static std::mutex guard;
    static std::map<NamedLockHandle, std::mutex> mutexes;
    std::lock_guard<std::mutex> hold(guard);
    return mutexes[lock];
}

NamedLockHandle createNamedLock(const char* name) {
    std::string path = lockFolder() + "/" + name + ".lock";
    int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0) return kNoNamedLock;
    fchmod(fd, 0666);  // other accounts running the service share the same lock
    // Keep 0 free as the "no lock" value.
    if (fd == 0) {
        int moved = fcntl(fd, F_DUPFD_CLOEXEC, 1);
        close(fd);
        if (moved < 0) return kNoNamedLock;
        fd = moved;
    }
    return static_cast<NamedLockHandle>(fd);
}

void acquireNamedLock(NamedLockHandle lock) {
    if (lock == kNoNamedLock) return;
    threadsOf(lock).lock();
    while (flock(static_cast<int>(lock), LOCK_EX) != 0 && errno == EINTR) {
    }
}

void releaseNamedLock(NamedLockHandle lock) {
    if (lock == kNoNamedLock) return;
    flock(static_cast<int>(lock), LOCK_UN);
    threadsOf(lock).unlock();
}

}  // namespace platform
