// The status record a service reports to its manager, with the fields and codes of
// the Windows service API, so that the service base reads the same on every platform.
#pragma once
#include <cstdint>

namespace platform {

struct ServiceStatus {
    uint32_t serviceType;
    uint32_t currentState;
    uint32_t controlsAccepted;
    uint32_t win32ExitCode;
    uint32_t serviceSpecificExitCode;
    uint32_t checkPoint;
    uint32_t waitHint;
};

using ServiceStatusHandle = intptr_t;

enum ServiceState : uint32_t {
    kStateStopped = 1,
    kStateStartPending = 2,
    kStateStopPending = 3,
    kStateRunning = 4,
    kStateContinuePending = 5,
    kStatePausePending = 6,
    kStatePaused = 7,
};

enum ServiceControl : uint32_t {
    kControlStop = 1,
    kControlPause = 2,
    kControlContinue = 3,
    kControlInterrogate = 4,
    kControlShutdown = 5,  // the system shuts down: handled as a stop
};

constexpr uint32_t kServiceOwnProcess = 0x10;
constexpr uint32_t kAcceptStopPauseContinue = 3;
constexpr uint32_t kAcceptShutdown = 4;

}  // namespace platform
