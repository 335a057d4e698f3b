// Shared by the tests of the service host: copies of the test services with ini files
// of their own, runs of their command line, and the service manager's view.
#pragma once
#include "platform/process.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace servicetest {

// The console texts in EUC-KR, written out independently of the program's source, as a
// program started from this one prints them into a file (in UTF-8 under a UTF-8 locale).
std::string installedTexts();
std::string installFailedText();
std::string removedText();

// A copy of a test program in a folder of its own, beside its ini file.
struct ServiceCopy {
    std::string folder;
    std::string executable;
    std::string iniPath;
    std::string logPath;  // where svc_probe traces
    std::string name;     // the service name in its ini file
};

// A name no other test process uses; services of the Wine prefix outlive a test run.
std::string uniqueServiceName(const std::string& label);

std::string iniText(const std::string& name, const std::string& more = std::string());

// Copies `program` (svc_probe, svc_pending, uasync) into a new folder `folderName`
// under the scratch folder, with `ini` as its ini file.
ServiceCopy copyService(const std::string& program, const std::string& folderName, const std::string& name,
                        const std::string& ini);

struct RunResult {
    int exitCode;
    std::string output;
};
RunResult runSwitch(const ServiceCopy& copy, const std::vector<std::string>& args);

// The service manager's view of a service, through the platform facility.
bool serviceExists(const std::string& name);
// The current state, 0 when the service cannot be queried.
uint32_t serviceState(const std::string& name);

// Removes the service if it is still there: stop, then delete (best effort).
void removeService(const std::string& name);

bool waitUntil(const std::function<bool()>& condition, int timeoutMs);

std::vector<std::string> readLines(const std::string& path);
size_t countLines(const std::string& path, const std::string& line);
// Position of the first line equal to `line` at or after `from`; npos when none.
size_t findLine(const std::vector<std::string>& lines, const std::string& line, size_t from = 0);

// What svc_probe traced: the cycles it ended so far; and, once it has ended, that run
// ended within a cycle of the stop, at the end of a whole cycle, and only then was
// the object destroyed.
size_t cyclesEnded(const ServiceCopy& probe);
void expectEndedAfterTheCycleInProgress(const ServiceCopy& probe);

// On Linux the tests keep systemd's part to themselves: units in a scratch folder,
// and systemd reported as not running. Services created by a test are removed.
class ServiceHostTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    // Registers a name for removal at the end of the test.
    std::string serviceName(const std::string& label);

    std::string unitFolder;
    std::vector<std::string> createdNames;
};

}  // namespace servicetest
