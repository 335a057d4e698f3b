/*
 * Keeps one temporary file per name for this process and deletes them all at exit. Each path is
 * made from the process id and the name, so parallel fuzzing processes do not share files.
 */
#include "fuzz_support.h"

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>

namespace fuzzsupport {

namespace {

std::map<std::string, std::string>& scratchFiles() {
    static std::map<std::string, std::string> files;
    return files;
}

void removeScratchFiles() {
    for (const auto& entry : scratchFiles()) std::remove(entry.second.c_str());
}

}  // namespace

const std::string& scratchFile(const char* name) {
    auto& files = scratchFiles();
    auto found = files.find(name);
    if (found != files.end()) return found->second;
    // Registered once, with the first file.
    if (files.empty()) std::atexit(removeScratchFiles);
    std::string path = (std::filesystem::temp_directory_path() /
                        ("uasync-fuzz-" + std::to_string(getpid()) + "-" + name)).string();
    // References into a std::map stay valid as more names are added.
    return files.emplace(name, path).first->second;
}

void writeScratch(const std::string& path, const uint8_t* data, size_t size) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    check(static_cast<bool>(out), "the scratch file can be written");
}

}  // namespace fuzzsupport
