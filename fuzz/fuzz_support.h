// What the fuzz targets share: a check that turns a broken promise into a crash the
// fuzzer reports, and a scratch file for readers that take a path.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace fuzzsupport {

inline void check(bool holds, const char* promise) {
    if (holds) return;
    std::fprintf(stderr, "broken: %s\n", promise);
    std::abort();
}

// True when `field` holds a NUL within its size: it is a text the code may read.
template <size_t N>
bool terminated(const char (&field)[N]) {
    for (size_t i = 0; i < N; ++i)
        if (field[i] == '\0') return true;
    return false;
}

// A file of this process in the temporary folder, removed at exit.
const std::string& scratchFile(const char* name);
// Replaces the scratch file's contents with the bytes.
void writeScratch(const std::string& path, const uint8_t* data, size_t size);

}  // namespace fuzzsupport
