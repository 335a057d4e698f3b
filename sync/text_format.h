// printf-style formatting into a std::string of whatever length the text needs.
#pragma once
#include <string>

std::string formatText(const char* format, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 1, 2)))
#endif
    ;
