#include "platform/files.h"

#include "platform/service_manager.h"

#include <windows.h>

namespace platform {

const char kPathSeparator = '\\';

namespace {

// Paths are UTF-8; one that is not (a text read through the ANSI registry or ini
// calls) is taken in the system's code page. Every file call goes through the wide
// API, so names outside the code page are reached as they are.
std::wstring wideText(const std::string& text, UINT codePage, DWORD flags) {
    if (text.empty()) return std::wstring();
    int n = MultiByteToWideChar(codePage, flags, text.data(), static_cast<int>(text.size()), nullptr, 0);
    if (n <= 0) return std::wstring();
    std::wstring wide(static_cast<size_t>(n), L'\0');
    MultiByteToWideChar(codePage, flags, text.data(), static_cast<int>(text.size()), &wide[0], n);
    return wide;
}

std::string utf8Text(const wchar_t* wide) {
    int n = WideCharToMultiByte(CP_UTF8, 0, wide, -1, nullptr, 0, nullptr, nullptr);
    if (n <= 1) return std::string();
    std::string text(static_cast<size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide, -1, &text[0], n, nullptr, nullptr);
    text.resize(static_cast<size_t>(n) - 1);
    return text;
}

// A path of MAX_PATH or more is reached only through its "\\?\" form, which the
// system takes literally: made absolute and with backslashes first.
std::wstring widePath(const std::string& path) {
    std::wstring wide = wideText(path, CP_UTF8, MB_ERR_INVALID_CHARS);
    if (wide.empty() && !path.empty()) wide = wideText(path, CP_ACP, 0);
    if (wide.size() < MAX_PATH - 12 || wide.rfind(L"\\\\?\\", 0) == 0) return wide;
    DWORD n = GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr);
    if (n == 0) return wide;
    std::wstring full(n, L'\0');
    n = GetFullPathNameW(wide.c_str(), n, &full[0], nullptr);
    full.resize(n);
    if (full.rfind(L"\\\\", 0) == 0) return L"\\\\?\\UNC\\" + full.substr(2);
    return L"\\\\?\\" + full;
}

wchar_t foldAscii(wchar_t c) { return c >= L'A' && c <= L'Z' ? static_cast<wchar_t>(c - L'A' + L'a') : c; }

// '*' and '?' against the whole name, ASCII case ignored.
bool matchesPattern(const wchar_t* pattern, const wchar_t* name) {
    const wchar_t* star = nullptr;
    const wchar_t* resume = nullptr;
    while (*name) {
        if (*pattern == L'*') {
            star = pattern++;
            resume = name;
        } else if (*pattern == L'?' || (*pattern && foldAscii(*pattern) == foldAscii(*name))) {
            ++pattern;
            ++name;
        } else if (star) {
            pattern = star + 1;
            name = ++resume;
        } else {
            return false;
        }
    }
    while (*pattern == L'*') ++pattern;
    return *pattern == 0;
}

}  // namespace

std::string executablePath() {
    char path[MAX_PATH] = "";
    DWORD n = GetModuleFileNameA(nullptr, path, MAX_PATH);
    if (n == 0 || n >= MAX_PATH) return std::string();
    return std::string(path, n);
}

bool listFolder(const std::string& folder, const std::string& pattern, std::vector<FolderEntry>& entries,
                std::string& reason) {
    entries.clear();
    std::wstring wantedPattern = wideText(pattern, CP_UTF8, 0);
    std::wstring search = widePath(folder + "\\" + pattern);
    WIN32_FIND_DATAW data;
    HANDLE find = FindFirstFileW(search.c_str(), &data);
    if (find == INVALID_HANDLE_VALUE) {
        DWORD error = GetLastError();
        if (error == ERROR_FILE_NOT_FOUND || error == ERROR_NO_MORE_FILES) return true;
        reason = systemErrorText(error);
        return false;
    }
    do {
        // The system search also matches the short (8.3) name: "x.msgtmp" is found for
        // "*.msg" as "X~1.MSG". Only the long name counts.
        if (!matchesPattern(wantedPattern.c_str(), data.cFileName)) continue;
        entries.push_back(FolderEntry{utf8Text(data.cFileName), (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0});
    } while (FindNextFileW(find, &data));
    FindClose(find);
    return true;
}

bool deleteFile(const std::string& path) { return DeleteFileW(widePath(path).c_str()) != 0; }

bool deleteFile(const std::string& path, std::string& reason) {
    if (DeleteFileW(widePath(path).c_str())) return true;
    reason = systemErrorText(GetLastError());
    return false;
}

static uint64_t fileTimeUnits(const FILETIME& t) {
    return (static_cast<uint64_t>(t.dwHighDateTime) << 32) | t.dwLowDateTime;
}

bool fileAgeSeconds(const std::string& path, uint64_t& seconds) {
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!GetFileAttributesExW(widePath(path).c_str(), GetFileExInfoStandard, &data)) return false;
    FILETIME now;
    GetSystemTimeAsFileTime(&now);
    uint64_t written = fileTimeUnits(data.ftLastWriteTime);
    uint64_t current = fileTimeUnits(now);
    seconds = current > written ? (current - written) / 10000000u : 0;  // units of 100 ns
    return true;
}

bool createFolder(const std::string& path) { return CreateDirectoryW(widePath(path).c_str(), nullptr) != 0; }

bool createFolders(const std::string& path) {
    if (path.empty()) return false;
    // Each level in turn (a drive or a share refuses harmlessly); one that exists or
    // cannot be made shows in the last check.
    for (size_t at = path.find_first_of("\\/", 1); at != std::string::npos; at = path.find_first_of("\\/", at + 1))
        CreateDirectoryW(widePath(path.substr(0, at)).c_str(), nullptr);
    CreateDirectoryW(widePath(path).c_str(), nullptr);
    DWORD attributes = GetFileAttributesW(widePath(path).c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

bool removeFolder(const std::string& path) { return RemoveDirectoryW(widePath(path).c_str()) != 0; }

bool createEmptyFile(const std::string& path) {
    std::string reason;
    return createEmptyFile(path, reason);
}

bool createEmptyFile(const std::string& path, std::string& reason) {
    HANDLE h = CreateFileW(widePath(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                           CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        reason = systemErrorText(GetLastError());
        return false;
    }
    CloseHandle(h);
    return true;
}

bool isFolder(const std::string& path) {
    DWORD attributes = GetFileAttributesW(widePath(path).c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

bool fileExists(const std::string& path) { return GetFileAttributesW(widePath(path).c_str()) != INVALID_FILE_ATTRIBUTES; }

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
    std::wstring wide = widePath(path);
    for (int attempt = 0;; ++attempt) {
        HANDLE h = CreateFileW(wide.c_str(), access, share, nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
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
    if (h == INVALID_HANDLE_VALUE) failure_ = systemErrorText(error);
}

AppendFile::~AppendFile() {
    if (isOpen()) CloseHandle(reinterpret_cast<HANDLE>(handle_));
}

bool AppendFile::isOpen() const { return reinterpret_cast<HANDLE>(handle_) != INVALID_HANDLE_VALUE; }

// Cuts the file back to `length` through a handle of its own: the appending one may
// not move the end.
static bool cutBack(const std::string& path, LONGLONG length) {
    HANDLE h = CreateFileW(widePath(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                           nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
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
    failure_ = systemErrorText(error == NO_ERROR ? ERROR_DISK_FULL : error);
    if (written == 0) return false;
    if (sized && cutBack(path_, before.QuadPart)) return false;
    DWORD ended = 0;
    WriteFile(h, "\r\n", 2, &ended, nullptr);
    return false;
}

FileLock::~FileLock() { unlock(); }

bool FileLock::tryLock(const std::string& path, bool& heldElsewhere, std::string& reason) {
    heldElsewhere = false;
    if (isLocked()) return true;
    // Shared opening: only the lock excludes, so a reader or a second instance can open it.
    HANDLE file = CreateFileW(widePath(path).c_str(), GENERIC_READ | GENERIC_WRITE,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        reason = systemErrorText(GetLastError());
        return false;
    }
    OVERLAPPED at = {};
    if (!LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at)) {
        DWORD code = GetLastError();
        heldElsewhere = code == ERROR_LOCK_VIOLATION || code == ERROR_IO_PENDING;
        reason = systemErrorText(code);
        CloseHandle(file);
        return false;
    }
    handle_ = reinterpret_cast<intptr_t>(file);
    return true;
}

void FileLock::unlock() {
    if (!isLocked()) return;
    HANDLE file = reinterpret_cast<HANDLE>(handle_);
    OVERLAPPED at = {};
    UnlockFileEx(file, 0, 1, 0, &at);
    CloseHandle(file);
    handle_ = -1;
}

bool replaceFile(const std::string& path, const std::string& bytes, std::string& reason) {
    std::string temporary = path + ".tmp";
    HANDLE h = CreateFileW(widePath(temporary).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                           nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        reason = systemErrorText(GetLastError());
        return false;
    }
    DWORD written = 0;
    bool done = WriteFile(h, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) &&
                written == bytes.size();
    if (!done) reason = systemErrorText(GetLastError());
    CloseHandle(h);
    // A reader that holds the old file open without leave to delete it makes the
    // replacement fail for as long as it reads: a few short waits outlast a reader.
    for (int attempt = 0; done; ++attempt) {
        if (MoveFileExW(widePath(temporary).c_str(), widePath(path).c_str(), MOVEFILE_REPLACE_EXISTING)) break;
        DWORD error = GetLastError();
        if (attempt < 5 && (error == ERROR_SHARING_VIOLATION || error == ERROR_ACCESS_DENIED)) {
            Sleep(20);
            continue;
        }
        reason = systemErrorText(error);
        done = false;
    }
    if (!done) DeleteFileW(widePath(temporary).c_str());
    return done;
}

}  // namespace platform
