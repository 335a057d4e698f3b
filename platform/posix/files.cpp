/*
 * POSIX versions of the platform file calls, most of them thin wrappers that turn errno into the
 * system's text through strerror. listFolder reads entries with readdir and filters them with a
 * case-ignoring fnmatch. AppendFile and replaceFile both loop on write until every byte is in,
 * retrying on EINTR. AppendFile cuts a short write back to the size it had before, and replaceFile
 * writes a sibling ".tmp" file and renames it over the target. FileLock holds an open descriptor
 * carrying an flock, and closing it releases the lock.
 */
#include "platform/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <limits.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>

namespace platform {

const char kPathSeparator = '/';

std::string executablePath() {
    char path[PATH_MAX];
    // readlink writes no terminating zero; its returned length alone bounds the string built from
    // the buffer.
    ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0) return std::string();
    return std::string(path, static_cast<size_t>(n));
}

static bool isDirectoryEntry(const std::string& folder, const dirent* entry) {
    if (entry->d_type == DT_DIR) return true;
    // DT_UNKNOWN (a file system that does not fill in the type) and DT_LNK (a link that may point
    // at a folder) need a stat, which follows the link to decide.
    if (entry->d_type != DT_UNKNOWN && entry->d_type != DT_LNK) return false;
    struct stat st {};
    return stat((folder + "/" + entry->d_name).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool listFolder(const std::string& folder, const std::string& pattern, std::vector<FolderEntry>& entries,
                std::string& reason) {
    entries.clear();
    // An empty folder name lists the current folder.
    DIR* dir = opendir(folder.empty() ? "." : folder.c_str());
    if (!dir) {
        reason = std::strerror(errno);
        return false;
    }
    while (const dirent* entry = readdir(dir)) {
        // The Windows file system matches names without regard to ASCII case.
        if (fnmatch(pattern.c_str(), entry->d_name, FNM_CASEFOLD) != 0) continue;
        entries.push_back(FolderEntry{entry->d_name, isDirectoryEntry(folder, entry)});
    }
    closedir(dir);
    return true;
}

bool deleteFile(const std::string& path) { return unlink(path.c_str()) == 0; }

bool deleteFile(const std::string& path, std::string& reason) {
    if (unlink(path.c_str()) == 0) return true;
    reason = std::strerror(errno);
    return false;
}

bool fileAgeSeconds(const std::string& path, uint64_t& seconds) {
    struct stat st {};
    if (stat(path.c_str(), &st) != 0) return false;
    time_t now = time(nullptr);
    // A modification time ahead of the clock counts as age 0 instead of wrapping the unsigned
    // result.
    seconds = now > st.st_mtime ? static_cast<uint64_t>(now - st.st_mtime) : 0;
    return true;
}

bool createFolder(const std::string& path) { return mkdir(path.c_str(), 0755) == 0; }

bool createFolders(const std::string& path) {
    if (path.empty()) return false;
    // Each level in turn; one that exists or cannot be made shows in the last check.
    for (size_t at = path.find('/', 1); at != std::string::npos; at = path.find('/', at + 1))
        mkdir(path.substr(0, at).c_str(), 0755);
    // For "/a/b/c" the loop, whose search starts at 1 so the root's slash is skipped, has tried
    // "/a" and "/a/b"; this makes the last level, and isFolder decides the result whatever each
    // mkdir returned.
    mkdir(path.c_str(), 0755);
    return isFolder(path);
}

bool removeFolder(const std::string& path) { return rmdir(path.c_str()) == 0; }

bool createEmptyFile(const std::string& path) {
    std::string reason;
    return createEmptyFile(path, reason);
}

bool createEmptyFile(const std::string& path, std::string& reason) {
    // O_TRUNC empties a file that exists; 0644 is still narrowed by the process umask.
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) {
        reason = std::strerror(errno);
        return false;
    }
    close(fd);
    return true;
}

bool isFolder(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool fileExists(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0;
}

// O_APPEND moves every write to the end: no separate seek, and lines that another
// writer appends meanwhile are never overwritten.
AppendFile::AppendFile(const std::string& path)
    : path_(path), handle_(open(path.c_str(), O_RDWR | O_CREAT | O_APPEND | O_CLOEXEC, 0644)) {
    // The constructor cannot fail outright: a failed open leaves handle_ negative, and failure()
    // carries the reason.
    if (handle_ < 0) failure_ = std::strerror(errno);
}

AppendFile::~AppendFile() {
    if (handle_ >= 0) close(static_cast<int>(handle_));
}

bool AppendFile::isOpen() const { return handle_ >= 0; }

// On failure, written still counts the bytes already taken, which AppendFile::write needs to know
// whether a fragment is in the file; a write of zero bytes is reported as ENOSPC so the caller's
// strerror reads as a full disk.
static bool writeAll(int fd, const char* bytes, size_t size, size_t& written) {
    written = 0;
    while (written < size) {
        ssize_t n = ::write(fd, bytes + written, size - written);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        if (n == 0) {
            errno = ENOSPC;
            return false;
        }
        written += static_cast<size_t>(n);
    }
    return true;
}

FileLock::~FileLock() { unlock(); }

bool FileLock::tryLock(const std::string& path, bool& heldElsewhere, std::string& reason) {
    heldElsewhere = false;
    // A second call while the lock is held succeeds without opening the file again.
    if (isLocked()) return true;
    int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0660);
    if (fd < 0) {
        reason = std::strerror(errno);
        return false;
    }
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        // Only EWOULDBLOCK means another descriptor holds the lock; any other errno is a real
        // failure.
        heldElsewhere = errno == EWOULDBLOCK;
        reason = std::strerror(errno);
        close(fd);
        return false;
    }
    handle_ = fd;
    return true;
}

void FileLock::unlock() {
    if (!isLocked()) return;
    // Closing the descriptor releases the lock; the file stays for the next holder.
    close(static_cast<int>(handle_));
    handle_ = -1;
}

bool AppendFile::write(const void* data, size_t size) {
    if (handle_ < 0) return false;
    int fd = static_cast<int>(handle_);
    struct stat before {};
    // The size before writing is the length to cut back to; when fstat fails, a fragment can only
    // be closed off with a line end.
    bool sized = fstat(fd, &before) == 0;
    size_t written = 0;
    if (writeAll(fd, static_cast<const char*>(data), size, written)) return true;
    failure_ = std::strerror(errno);
    // Nothing was written, so the file is unchanged and needs no repair.
    if (written == 0) return false;
    // The part that went in is taken off again; failing that, it gets its line end.
    if (sized && ftruncate(fd, before.st_size) == 0) return false;
    size_t ended = 0;
    // The result is not checked: the write has already failed, and this is a best effort to end
    // the fragment.
    writeAll(fd, "\r\n", 2, ended);
    return false;
}

bool replaceFile(const std::string& path, const std::string& bytes, std::string& reason) {
    std::string temporary = path + ".tmp";
    int fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) {
        reason = std::strerror(errno);
        return false;
    }
    // The service's umask would keep the monitoring agent's user out.
    int error = fchmod(fd, 0644) == 0 ? 0 : errno;
    // A write of zero bytes is treated as EIO so that the loop cannot spin forever.
    for (size_t done = 0; error == 0 && done < bytes.size();) {
        ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) error = errno;
        else if (n == 0) error = EIO;
        else done += static_cast<size_t>(n);
    }
    bool written = error == 0;
    if (!written) reason = std::strerror(error);
    // A close failure replaces the reason only when the write itself succeeded, so the first error
    // is the one reported.
    if (close(fd) != 0 && written) {
        reason = std::strerror(errno);
        written = false;
    }
    // The rename is tried only once the temporary file is complete; within one folder it swaps in
    // the new file in a single step.
    if (written && rename(temporary.c_str(), path.c_str()) != 0) {
        reason = std::strerror(errno);
        written = false;
    }
    // Every failure after the open removes the temporary file.
    if (!written) unlink(temporary.c_str());
    return written;
}

}  // namespace platform
