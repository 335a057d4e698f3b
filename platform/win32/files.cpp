#include "platform/files.h"

#include <windows.h>

namespace platform {

const char kPathSeparator = '\\';

std::string executablePath() {
    char path[MAX_PATH] = "";
    DWORD n = GetModuleFileNameA(nullptr, path, MAX_PATH);
    if (n == 0 || n >= MAX_PATH) return std::string();
    return std::string(path, n);
}

std::vector<FolderEntry> listFolder(const std::string& folder, const std::string& pattern) {
    std::vector<FolderEntry> entries;
    std::string search = folder + "\\" + pattern;
    WIN32_FIND_DATAA data;
    HANDLE find = FindFirstFileA(search.c_str(), &data);
    if (find == INVALID_HANDLE_VALUE) return entries;
    do {
        entries.push_back(FolderEntry{data.cFileName, (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0});
    } while (FindNextFileA(find, &data));
    FindClose(find);
    return entries;
}

bool deleteFile(const std::string& path) { return DeleteFileA(path.c_str()) != 0; }

// The system's message for an error code, without its trailing line end.
static std::string systemMessage(DWORD code) {
    char text[512] = "";
    DWORD n = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0, text,
                             sizeof text, nullptr);
    while (n > 0 && (text[n - 1] == '\r' || text[n - 1] == '\n' || text[n - 1] == ' ' || text[n - 1] == '.')) --n;
    if (n == 0) return "error " + std::to_string(code);
    return std::string(text, n);
}

bool deleteFile(const std::string& path, std::string& reason) {
    if (DeleteFileA(path.c_str())) return true;
    reason = systemMessage(GetLastError());
    return false;
}

static uint64_t fileTimeUnits(const FILETIME& t) {
    return (static_cast<uint64_t>(t.dwHighDateTime) << 32) | t.dwLowDateTime;
}

bool fileAgeSeconds(const std::string& path, uint64_t& seconds) {
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &data)) return false;
    FILETIME now;
    GetSystemTimeAsFileTime(&now);
    uint64_t written = fileTimeUnits(data.ftLastWriteTime);
    uint64_t current = fileTimeUnits(now);
    seconds = current > written ? (current - written) / 10000000u : 0;  // units of 100 ns
    return true;
}

bool createFolder(const std::string& path) { return CreateDirectoryA(path.c_str(), nullptr) != 0; }

bool createFolders(const std::string& path) {
    if (path.empty()) return false;
    // Each level in turn (a drive or a share refuses harmlessly); one that exists or
    // cannot be made shows in the last check.
    for (size_t at = path.find_first_of("\\/", 1); at != std::string::npos; at = path.find_first_of("\\/", at + 1))
        CreateDirectoryA(path.substr(0, at).c_str(), nullptr);
    CreateDirectoryA(path.c_str(), nullptr);
    DWORD attributes = GetFileAttributesA(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

bool removeFolder(const std::string& path) { return RemoveDirectoryA(path.c_str()) != 0; }

bool createEmptyFile(const std::string& path) {
    std::string reason;
    return createEmptyFile(path, reason);
}

bool createEmptyFile(const std::string& path, std::string& reason) {
    HANDLE h = CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                           CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        reason = systemMessage(GetLastError());
        return false;
    }
    CloseHandle(h);
    return true;
}

bool fileExists(const std::string& path) { return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

// A program that holds the day's file without write sharing (an editor, a copy in
// progress) keeps it only briefly as a rule: the open is tried again for a moment
// before the line is given up.
constexpr int kSharingRetries = 10;
constexpr DWORD kSharingRetryMs = 20;

// FILE_APPEND_DATA without FILE_WRITE_DATA: every write goes to the end of the file as
// it is then, even when another program appends between two lines.
static HANDLE openForAppend(const std::string& path, DWORD& error) {
    const DWORD access = FILE_APPEND_DATA | FILE_READ_ATTRIBUTES | SYNCHRONIZE;
    const DWORD share = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
    for (int attempt = 0;; ++attempt) {
        HANDLE h = CreateFileA(path.c_str(), access, share, nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (h != INVALID_HANDLE_VALUE) {
            // Writes go to the end whatever the position; it is put there all the same.
            LARGE_INTEGER none;
            none.QuadPart = 0;
            SetFilePointerEx(h, none, nullptr, FILE_END);
            return h;
        }
        error = GetLastError();
        if ((error != ERROR_SHARING_VIOLATION && error != ERROR_LOCK_VIOLATION) || attempt + 1 >= kSharingRetries)
            return INVALID_HANDLE_VALUE;
        Sleep(kSharingRetryMs);
    }
}

AppendFile::AppendFile(const std::string& path) : path_(path), handle_(-1) {
    DWORD error = 0;
    HANDLE h = openForAppend(path, error);
    handle_ = reinterpret_cast<intptr_t>(h);
    if (h == INVALID_HANDLE_VALUE) failure_ = systemMessage(error);
}

AppendFile::~AppendFile() {
    if (isOpen()) CloseHandle(reinterpret_cast<HANDLE>(handle_));
}

bool AppendFile::isOpen() const { return reinterpret_cast<HANDLE>(handle_) != INVALID_HANDLE_VALUE; }

// Cuts the file back to `length` through a handle of its own: the appending one may
// not move the end.
static bool cutBack(const std::string& path, LONGLONG length) {
    HANDLE h = CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    LARGE_INTEGER at;
    at.QuadPart = length;
    bool cut = SetFilePointerEx(h, at, nullptr, FILE_BEGIN) && SetEndOfFile(h);
    CloseHandle(h);
    return cut;
}

bool AppendFile::write(const void* data, size_t size) {
    if (!isOpen()) return false;
    HANDLE h = reinterpret_cast<HANDLE>(handle_);
    LARGE_INTEGER before;
    bool sized = GetFileSizeEx(h, &before) != 0;
    DWORD written = 0;
    if (WriteFile(h, data, static_cast<DWORD>(size), &written, nullptr) && written == size) return true;
    DWORD error = GetLastError();
    failure_ = systemMessage(error == NO_ERROR ? ERROR_DISK_FULL : error);
    if (written == 0) return false;
    if (sized && cutBack(path_, before.QuadPart)) return false;
    DWORD ended = 0;
    WriteFile(h, "\r\n", 2, &ended, nullptr);
    return false;
}

}  // namespace platform
