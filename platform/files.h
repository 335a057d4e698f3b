// Files and folders, as the service uses them: whole-line appends, empty marker
// copies, folder listings and deletions.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace platform {

// '\\' on Windows, '/' elsewhere: used wherever a path is joined.
extern const char kPathSeparator;

// Full path of the running executable; empty when the system cannot tell.
std::string executablePath();

struct FolderEntry {
    std::string name;  // the entry's own name, without its folder
    bool isDirectory;
};

// Entries of `folder` whose own (long) names match `pattern` ('*' and '?' wildcards;
// letter case ignored for ASCII, as the Windows file system does), in the order the
// system returns them. "." and ".." are included when they match, like the system
// search does. False, with the system's text of why, when the folder itself cannot be
// read (missing, not a folder, no access); a folder without a match is no failure.
bool listFolder(const std::string& folder, const std::string& pattern, std::vector<FolderEntry>& entries,
                std::string& reason);
// As above, a folder that cannot be read giving no entries.
inline std::vector<FolderEntry> listFolder(const std::string& folder, const std::string& pattern) {
    std::vector<FolderEntry> entries;
    std::string reason;
    listFolder(folder, pattern, entries, reason);
    return entries;
}

bool deleteFile(const std::string& path);
// As deleteFile; when it fails, `reason` receives the system's text of why.
bool deleteFile(const std::string& path, std::string& reason);

// How many seconds ago the file was last modified (by the system's calendar clock; 0
// for a time in the future); false when the file cannot be examined.
bool fileAgeSeconds(const std::string& path, uint64_t& seconds);

// Creates one folder level; false when it exists already or the parent is missing.
bool createFolder(const std::string& path);

// Makes the folder with every missing parent; true when it is a folder afterwards
// (made now or there already).
bool createFolders(const std::string& path);

// Removes an empty folder.
bool removeFolder(const std::string& path);

// Creates the file empty, or empties it when it exists.
bool createEmptyFile(const std::string& path);
// As createEmptyFile; when it fails, `reason` receives the system's text of why.
bool createEmptyFile(const std::string& path, std::string& reason);

// A file opened for appending whole lines: open-or-create, append at its end, close.
class AppendFile {
public:
    explicit AppendFile(const std::string& path);
    ~AppendFile();
    AppendFile(const AppendFile&) = delete;
    AppendFile& operator=(const AppendFile&) = delete;

    bool isOpen() const;
    // All the bytes, or none: a write that stops short (a full disk) is cut back off
    // the file, and where that cannot be done its fragment is ended with "\r\n", so
    // that nothing written later glues onto it. False when not all were written.
    bool write(const void* data, size_t size);
    // The system's text of why the file could not be opened or the last write failed.
    const std::string& failure() const { return failure_; }

private:
    std::string path_;
    intptr_t handle_;
    std::string failure_;
};

bool fileExists(const std::string& path);
// True when the path names a folder that exists.
bool isFolder(const std::string& path);

// An exclusive lock on a file (flock on Linux, LockFileEx on Windows), held by one
// process at a time until it unlocks or ends, even when it is killed.
class FileLock {
public:
    FileLock() = default;
    ~FileLock();
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;

    // Creates the file when missing and takes the lock without waiting. False when
    // another holder has it (`heldElsewhere`), or with the system's reason when the
    // file cannot be opened.
    bool tryLock(const std::string& path, bool& heldElsewhere, std::string& reason);
    void unlock();
    bool isLocked() const { return handle_ != -1; }

private:
    intptr_t handle_ = -1;
};

// Puts `bytes` in place of the file at `path` so that a reader sees the old contents or
// the new, never a part: they are written to `path` + ".tmp" (same folder), which is
// then renamed over `path`. The file is readable by every user (a monitoring agent
// reads it). False with the system's reason; no temporary file is left behind.
bool replaceFile(const std::string& path, const std::string& bytes, std::string& reason);

}  // namespace platform
