// Test support only: a file that cannot be deleted while the object lives.
#pragma once
#include <cstdint>
#include <string>

namespace platform {
namespace fixture {

// Sets the file's modification time `seconds` before now; false when it cannot.
bool setFileAge(const std::string& path, uint32_t seconds);

class UndeletableFile {
public:
    // Makes the existing file at `path` undeletable: on Windows by holding it open
    // without leave to delete it; elsewhere by the immutable attribute, or, where the
    // process may not set that, by a read-only folder.
    explicit UndeletableFile(const std::string& path);
    ~UndeletableFile();  // deletable again
    UndeletableFile(const UndeletableFile&) = delete;
    UndeletableFile& operator=(const UndeletableFile&) = delete;

    // Whether a delete of the file now fails.
    bool holds() const { return holds_; }

private:
    std::string path_;
    intptr_t handle_ = -1;
    int way_ = 0;
    bool holds_ = false;
};

// The value systemd gives JOURNAL_STREAM when the file is the stream it connected to
// standard output ("device:inode"); empty where there is no such journal.
std::string journalStreamOf(const std::string& path);

// While it lives, no file of this process grows past `bytes`: a write that would pass
// it stops short, as on a full disk. Only where the system has such a limit (holds()).
class FileSizeLimit {
public:
    explicit FileSizeLimit(uint64_t bytes);
    ~FileSizeLimit();
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;
    bool holds() const { return holds_; }

private:
    uint64_t saved_[2] = {0, 0};
    bool holds_ = false;
};

// Holds the file open as another program may: without leave for others to write it
// (a sharing violation for them). Only where the system knows sharing modes (holds()).
class HeldFile {
public:
    explicit HeldFile(const std::string& path);
    ~HeldFile();
    HeldFile(const HeldFile&) = delete;
    HeldFile& operator=(const HeldFile&) = delete;
    bool holds() const { return handle_ != -1; }

private:
    intptr_t handle_ = -1;
};

}  // namespace fixture
}  // namespace platform
