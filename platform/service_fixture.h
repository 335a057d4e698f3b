// Test support only, for the tests of the service host: what a test needs to see the
// service manager's side of things and to play it where it cannot run.
#pragma once
#include "platform/process.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace platform {
namespace fixture {

// True where the service manager is systemd (Linux), false on Windows.
bool serviceManagerIsSystemd();

// The error code of opening a service that is not installed.
uint32_t missingServiceError();

// Copies a file and makes the copy executable.
bool copyExecutable(const std::string& from, const std::string& to);
bool makeExecutable(const std::string& path);

// Windows only: the manager's configuration of a service; false when it is missing
// (or elsewhere).
struct ServiceConfigView {
    uint32_t serviceType;
    uint32_t startType;
    uint32_t errorControl;
    std::string binaryPath;
    std::string account;
    std::string displayName;
    std::string description;
};
bool queryServiceConfig(const std::string& name, ServiceConfigView* config);

// Windows only: the manager's failure actions of a service, as (type, delay in ms)
// pairs, and the seconds after which the failure count is reset; false when the
// manager does not answer.
struct FailureActionsView {
    uint32_t resetSeconds;
    std::vector<std::pair<uint32_t, uint32_t>> actions;
    uint32_t queryError;  // the manager's error when it did not answer
};
bool queryFailureActions(const std::string& name, FailureActionsView* view);

// Linux only: a datagram socket bound at `path` that plays systemd's notify socket.
class NotifyListener {
public:
    explicit NotifyListener(const std::string& path);
    ~NotifyListener();
    NotifyListener(const NotifyListener&) = delete;
    NotifyListener& operator=(const NotifyListener&) = delete;

    bool isOpen() const;
    // The next datagram, waiting up to `timeoutMs`; false when none came.
    bool receive(int timeoutMs, std::string* message);

private:
    intptr_t socket_;
    std::string path_;
};

// Linux only: sends the signal that stands for `control` (stop SIGTERM, pause SIGUSR1,
// continue SIGUSR2) to a process started with startProcess.
bool sendControlSignal(ProcessHandle process, uint32_t control);

// Linux only: "user:group 0750" of a file or folder; empty when it is missing
// (Windows: always empty).
std::string ownerAndMode(const std::string& path);

}  // namespace fixture
}  // namespace platform
