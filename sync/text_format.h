// printf-style formatting into a std::string of whatever length the text needs.
#pragma once
#include <string>

std::string formatText(const char* format, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 1, 2)))
#endif
    ;

// The text with its control bytes (C0 and DEL) written as escapes ("\r", "\n",
// "\x1B"), so that it stays on one line; every other byte is kept.
std::string escapeControlBytes(const std::string& text);
