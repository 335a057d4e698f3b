// Copying into the client's fixed-size text fields without ever cutting a text: a text
// that does not fit leaves the field untouched and is reported, so that the caller can
// refuse the answer whole.
#pragma once
#include <cstddef>
#include <cstdio>
#include <cstring>

// Copies `length` bytes and a NUL when they fit `capacity`; false otherwise.
inline bool copy_fits(char* field, size_t capacity, const char* text, size_t length) {
    if (length >= capacity) return false;
    std::memcpy(field, text, length);
    field[length] = '\0';
    return true;
}

template <size_t N>
bool copy_fits(char (&field)[N], const char* text) {
    return copy_fits(field, N, text, std::strlen(text));
}

// Formats into the field; false (field left empty) when the result would not fit whole.
template <typename... Args>
bool format_fits(char* field, size_t capacity, const char* format, Args... args) {
    int length = std::snprintf(field, capacity, format, args...);
    if (length >= 0 && static_cast<size_t>(length) < capacity) return true;
    field[0] = '\0';
    return false;
}

template <size_t N, typename... Args>
bool format_fits(char (&field)[N], const char* format, Args... args) {
    return format_fits(field, N, format, args...);
}
