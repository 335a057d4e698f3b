// Child processes, for tests and tools that drive the executable from outside.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace platform {

using ProcessHandle = intptr_t;
constexpr ProcessHandle kNoProcess = 0;

// Starts `program` with `args`; standard output (and error) go to `outputPath` when it
// is not empty. The child inherits the environment.
ProcessHandle startProcess(const std::string& program, const std::vector<std::string>& args,
                           const std::string& outputPath = std::string());

// Waits up to `timeoutMs` (negative: no limit). True with the exit code once it ended.
bool waitProcess(ProcessHandle p, int timeoutMs, int* exitCode);
void killProcess(ProcessHandle p);

// Runs to the end and returns the exit code (-1 when it could not start or be waited for).
inline int runProcess(const std::string& program, const std::vector<std::string>& args,
                      const std::string& outputPath = std::string()) {
    ProcessHandle p = startProcess(program, args, outputPath);
    int code = -1;
    if (p == kNoProcess || !waitProcess(p, -1, &code)) return -1;
    return code;
}

bool setEnv(const char* name, const char* value);
std::string getEnv(const char* name);
int currentProcessId();

}  // namespace platform
