/*
 * Starts, waits for and kills child processes, and reads and sets environment variables.
 * startProcess joins the quoted program and arguments into one command line, can point the child's
 * standard output and error at a file, and returns the process handle as a ProcessHandle.
 * waitProcess closes that handle only once the child has exited, while killProcess always closes
 * it. A caller whose wait timed out must therefore still wait again or kill.
 */
#include "platform/process.h"

#include <windows.h>

#include <cstdio>
#include <cstdlib>

namespace platform {

namespace {

// Quotes one argument the way the C runtime's command-line parser reads it back.
std::string quoteArgument(const std::string& arg) {
    // Arguments with no space, tab or quote go as they are; an empty one is quoted so it still
    // counts as an argument.
    if (!arg.empty() && arg.find_first_of(" \t\"") == std::string::npos) return arg;
    std::string out = "\"";
    size_t backslashes = 0;
    for (char c : arg) {
        if (c == '\\') {
            ++backslashes;
            continue;
        }
        // Backslashes are literal unless a quote follows; then they are doubled and one more
        // escapes the quote, so a\"b becomes "a\\\"b".
        out.append(c == '"' ? backslashes * 2 + 1 : backslashes, '\\');
        backslashes = 0;
        out += c;
    }
    out.append(backslashes * 2, '\\');
    return out + "\"";
}

struct Child {
    HANDLE process;
};

}  // namespace

ProcessHandle startProcess(const std::string& program, const std::vector<std::string>& args,
                           const std::string& outputPath) {
    std::string commandLine = quoteArgument(program);
    for (const std::string& a : args) commandLine += " " + quoteArgument(a);
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    HANDLE output = INVALID_HANDLE_VALUE;
    if (!outputPath.empty()) {
        // Inheritable, and CreateProcessA below passes TRUE for inheritance, so the child gets its
        // own copy of this handle.
        SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
        output = CreateFileA(outputPath.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                             CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (output != INVALID_HANDLE_VALUE) {
            startup.dwFlags = STARTF_USESTDHANDLES;
            startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
            startup.hStdOutput = output;
            startup.hStdError = output;
        }
    }
    PROCESS_INFORMATION info{};
    BOOL ok = FALSE;
    // Wine now and then loses a new process before its first instruction and answers
    // ERROR_INTERNAL_ERROR: nothing of the program ran, so one more try is safe.
    for (int attempt = 0; attempt < 2 && !ok; ++attempt) {
        if (attempt > 0) Sleep(100);
        ok = CreateProcessA(nullptr, &commandLine[0], nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &info);
        if (ok) break;
        DWORD error = GetLastError();
        std::fprintf(stderr, "startProcess: CreateProcess failed for %s (error %lu)\n", program.c_str(),
                     static_cast<unsigned long>(error));
        if (error != ERROR_INTERNAL_ERROR) break;
    }
    // The parent's copy is closed whether or not the child started; the child keeps writing
    // through its inherited copy.
    if (output != INVALID_HANDLE_VALUE) CloseHandle(output);
    if (!ok) return kNoProcess;
    CloseHandle(info.hThread);
    return reinterpret_cast<ProcessHandle>(info.hProcess);
}

bool waitProcess(ProcessHandle p, int timeoutMs, int* exitCode) {
    HANDLE process = reinterpret_cast<HANDLE>(p);
    if (WaitForSingleObject(process, timeoutMs < 0 ? INFINITE : static_cast<DWORD>(timeoutMs)) != WAIT_OBJECT_0)
        return false;
    DWORD code = 0;
    GetExitCodeProcess(process, &code);
    if (exitCode) *exitCode = static_cast<int>(code);
    CloseHandle(process);
    return true;
}

void killProcess(ProcessHandle p) {
    if (p == kNoProcess) return;
    HANDLE process = reinterpret_cast<HANDLE>(p);
    TerminateProcess(process, 1);
    WaitForSingleObject(process, 5000);
    CloseHandle(process);
}

bool setEnv(const char* name, const char* value) {
    // Both the process environment (children) and the C runtime's copy (getenv).
    SetEnvironmentVariableA(name, value);
    return _putenv_s(name, value ? value : "") == 0;
}

std::string getEnv(const char* name) {
    char value[32768];
    DWORD n = GetEnvironmentVariableA(name, value, sizeof value);
    // n is 0 for a missing or empty variable, and at least the buffer size when the value does not
    // fit; both give an empty string.
    return (n > 0 && n < sizeof value) ? std::string(value, n) : std::string();
}

int currentProcessId() { return static_cast<int>(GetCurrentProcessId()); }

}  // namespace platform
