/*
 * Starts a program as a child through fork and execv, with stdout and stderr optionally sent to a
 * truncated file. It waits for the child by polling or kills it, and wraps the environment and the
 * process id. The handle startProcess returns is the child's pid, which waitProcess and
 * killProcess reap with waitpid.
 */
#include "platform/process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <ctime>

namespace platform {

ProcessHandle startProcess(const std::string& program, const std::vector<std::string>& args,
                           const std::string& outputPath) {
    // argv points into program and args without copying, so both must live until execv; the
    // trailing null ends the list as execv requires.
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = fork();
    if (pid < 0) return kNoProcess;
    if (pid == 0) {
        if (!outputPath.empty()) {
            int out = open(outputPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            if (out >= 0) {
                // Both streams share one file; if open fails the child keeps the parent's streams.
                dup2(out, STDOUT_FILENO);
                dup2(out, STDERR_FILENO);
                close(out);
            }
        }
        // execv takes a path and does not search PATH; it returns only on failure.
        execv(program.c_str(), argv.data());
        // Only async-signal-safe calls after fork: say why the child ended, then end.
        static const char kFailed[] = "startProcess: could not run ";
        ssize_t ignored = write(STDERR_FILENO, kFailed, sizeof kFailed - 1);
        ignored = write(STDERR_FILENO, program.c_str(), program.size());
        ignored = write(STDERR_FILENO, "\n", 1);
        (void)ignored;
        // _exit skips the atexit handlers and stdio buffers copied from the parent; 127 marks a
        // program that could not run.
        _exit(127);
    }
    return static_cast<ProcessHandle>(pid);
}

bool waitProcess(ProcessHandle p, int timeoutMs, int* exitCode) {
    pid_t pid = static_cast<pid_t>(p);
    // waited counts 10 ms sleeps rather than measuring time, so a timeout of 100 gives up after 11
    // polls; a negative timeout waits forever.
    for (int waited = 0;; waited += 10) {
        int status = 0;
        pid_t r = waitpid(pid, &status, WNOHANG);
        if (r == pid) {
            // A child ended by SIGKILL (9) reports 137.
            if (exitCode) *exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            return true;
        }
        // r == 0 means still running; EINTR is retried.
        if (r < 0 && errno != EINTR) return false;
        if (timeoutMs >= 0 && waited >= timeoutMs) return false;
        timespec ts{0, 10 * 1000000L};
        nanosleep(&ts, nullptr);
    }
}

void killProcess(ProcessHandle p) {
    if (p == kNoProcess) return;
    kill(static_cast<pid_t>(p), SIGKILL);
    int status;
    waitpid(static_cast<pid_t>(p), &status, 0);
}

bool setEnv(const char* name, const char* value) {
    // A null value removes the variable.
    return value ? setenv(name, value, 1) == 0 : unsetenv(name) == 0;
}

std::string getEnv(const char* name) {
    const char* v = std::getenv(name);
    return v ? v : "";
}

int currentProcessId() { return static_cast<int>(getpid()); }

}  // namespace platform
