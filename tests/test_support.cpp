/*
 * Helpers for the tests. They build paths with the platform separator, make and remove per-process
 * scratch folders under the executable's folder, and read and write whole files in binary. They
 * also locate programs built beside the tests and switch the leak checker off for child processes
 * while a guard object lives.
 */
#include "test_support.h"

#include "platform/files.h"
#include "platform/process.h"

#include <fstream>
#include <sstream>

namespace testsupport {

std::string joinPath(const std::string& folder, const std::string& name) {
    return folder + platform::kPathSeparator + name;
}

void removeTree(const std::string& path) {
    // This works depth first: each file is deleted and each subfolder emptied before the folder
    // itself is removed.
    for (const platform::FolderEntry& e : platform::listFolder(path, "*")) {
        if (e.name == "." || e.name == "..") continue;
        std::string child = joinPath(path, e.name);
        if (e.isDirectory) {
            removeTree(child);
        } else {
            platform::deleteFile(child);
        }
    }
    platform::removeFolder(path);
}

std::string binaryFolder() {
    std::string exe = platform::executablePath();
    return exe.substr(0, exe.find_last_of(platform::kPathSeparator));
}

std::string scratchFolder(const std::string& name) {
    std::string root = joinPath(binaryFolder(), "scratch");
    platform::createFolder(root);
    // The process id in the name keeps test processes running side by side out of each other's
    // folders; anything left from an earlier run is removed first.
    std::string folder = joinPath(root, name + "-" + std::to_string(platform::currentProcessId()));
    removeTree(folder);
    platform::createFolder(folder);
    return folder;
}

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

void writeFile(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

std::string programPath(const std::string& name) {
    std::string exe = platform::executablePath();
    // ".exe" is added only when this test executable's own path ends in it.
    std::string suffix = exe.size() > 4 && exe.substr(exe.size() - 4) == ".exe" ? ".exe" : "";
    return joinPath(binaryFolder(), name + suffix);
}

}  // namespace testsupport

namespace testsupport {

ChildLeakCheckOff::ChildLeakCheckOff() : saved_(platform::getEnv("ASAN_OPTIONS")) {
    // detect_leaks=0 is appended after any saved options; the destructor puts the saved text back,
    // passing null when nothing was saved.
    platform::setEnv("ASAN_OPTIONS", (saved_ + ":detect_leaks=0").c_str());
}

ChildLeakCheckOff::~ChildLeakCheckOff() {
    platform::setEnv("ASAN_OPTIONS", saved_.empty() ? nullptr : saved_.c_str());
}

}  // namespace testsupport
