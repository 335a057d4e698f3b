// Small helpers shared by the tests: scratch folders and file contents.
#pragma once
#include <string>

namespace testsupport {

// A fresh, empty folder of this test process (removed and made again).
std::string scratchFolder(const std::string& name);
std::string joinPath(const std::string& folder, const std::string& name);
std::string readFile(const std::string& path);
void writeFile(const std::string& path, const std::string& bytes);
// Removes a folder and everything in it.
void removeTree(const std::string& path);
// The folder of the test executable (where the test programs are built).
std::string binaryFolder();
// Full path of a program built beside the tests (".exe" added on Windows).
std::string programPath(const std::string& name);

}  // namespace testsupport
