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

}  // namespace fixture
}  // namespace platform
