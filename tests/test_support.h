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

// While it lives, programs this test starts run without the leak checker: the ODBC
// driver stack keeps a little per connection in libraries it unloads at disconnect,
// where the checker can no longer tell whose it is. The service's own leaks are looked
// for by the tests that run its code in this process.
class ChildLeakCheckOff {
public:
    ChildLeakCheckOff();
    ~ChildLeakCheckOff();
    ChildLeakCheckOff(const ChildLeakCheckOff&) = delete;
    ChildLeakCheckOff& operator=(const ChildLeakCheckOff&) = delete;

private:
    std::string saved_;
};

}  // namespace testsupport
