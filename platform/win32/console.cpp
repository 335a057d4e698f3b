#include "platform/console.h"

#include <windows.h>

#include <cstring>

namespace platform {

namespace {

// The Korean code page the console texts are written in.
constexpr UINT kKoreanCodePage = 949;

bool isConsole(HANDLE out) {
    DWORD mode = 0;
    return GetConsoleMode(out, &mode) != 0;
}

void appendEscape(std::wstring& out, unsigned char byte) {
    const wchar_t* digits = L"0123456789ABCDEF";
    out += L"\\x";
    out += digits[byte >> 4];
    out += digits[byte & 0x0f];
}

// Character by character, so that a byte the code page does not know is escaped
// rather than replaced, and the characters around it still come through.
std::wstring koreanToWide(const char* bytes, size_t size) {
    std::wstring out;
    out.reserve(size);
    for (size_t at = 0; at < size;) {
        unsigned char c = static_cast<unsigned char>(bytes[at]);
        if (c < 0x80) {
            out += static_cast<wchar_t>(c);
            ++at;
            continue;
        }
        int length = IsDBCSLeadByteEx(kKoreanCodePage, c) ? 2 : 1;
        wchar_t wide[2];
        int n = at + length <= size ? MultiByteToWideChar(kKoreanCodePage, MB_ERR_INVALID_CHARS, bytes + at, length,
                                                          wide, 2)
                                    : 0;
        if (n <= 0) {
            appendEscape(out, c);
            ++at;
            continue;
        }
        out.append(wide, static_cast<size_t>(n));
        at += static_cast<size_t>(length);
    }
    return out;
}

// Straight to the handle: no text-mode translation of "\n", nothing buffered.
void writeBytes(HANDLE out, const char* bytes, size_t size) {
    while (size > 0) {
        DWORD written = 0;
        DWORD chunk = size > 0x10000 ? 0x10000 : static_cast<DWORD>(size);
        if (!WriteFile(out, bytes, chunk, &written, nullptr) || written == 0) return;
        bytes += written;
        size -= written;
    }
}

// A console shows what its own code page makes of bytes (437 or 65001 garble Korean):
// its wide interface shows the characters whatever the code page.
void writeWide(HANDLE out, const std::wstring& text) {
    const wchar_t* chars = text.data();
    size_t size = text.size();
    while (size > 0) {
        DWORD written = 0;
        DWORD chunk = size > 0x4000 ? 0x4000 : static_cast<DWORD>(size);
        if (!WriteConsoleW(out, chars, chunk, &written, nullptr) || written == 0) return;
        chars += written;
        size -= written;
    }
}

}  // namespace

ConsoleForm consoleForm() {
    HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
    if (out == INVALID_HANDLE_VALUE || out == nullptr) return kConsoleBytes;
    return isConsole(out) ? kConsoleWide : kConsoleBytes;
}

std::string eucKrToUtf8(const char* bytes, size_t size) {
    std::wstring wide = koreanToWide(bytes, size);
    if (wide.empty()) return std::string();
    int n = WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<size_t>(n > 0 ? n : 0), '\0');
    if (n > 0)
        WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), &out[0], n, nullptr, nullptr);
    return out;
}

// Redirected to a file or a pipe, the bytes go as they are, as they always have.
void consoleWrite(const char* bytes, size_t size) {
    HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
    if (out == INVALID_HANDLE_VALUE || out == nullptr) return;
    if (isConsole(out)) writeWide(out, koreanToWide(bytes, size));
    else writeBytes(out, bytes, size);
}

void consoleWrite(const char* text) { consoleWrite(text, std::strlen(text)); }

}  // namespace platform
