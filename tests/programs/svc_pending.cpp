// A service that never gets to running: it reports start pending (its check point
// advancing) for "pending" milliseconds from its ini file ([probe] pending=, default
// 60000), then reports stopped. A stop control ends it earlier. For the tests of how
// long the service base waits for a state.
#include "platform/clock.h"
#include "platform/files.h"
#include "platform/ini.h"
#include "platform/service_manager.h"

#include <atomic>
#include <cstdlib>
#include <string>

namespace {

platform::ServiceStatusHandle g_handle = platform::kNoStatusHandle;
std::atomic<bool> g_stopRequested{false};
uint32_t g_pendingMs = 60000;
std::string g_name;

void report(uint32_t state, uint32_t checkPoint) {
    platform::ServiceStatus status{platform::kServiceOwnProcess, state, platform::kAcceptStopPauseContinue, 0, 0,
                                   checkPoint, 1000};
    platform::setServiceStatus(g_handle, status);
}

void onControl(uint32_t control) {
    if (control == platform::kControlStop) g_stopRequested = true;
}

void serviceMain(uint32_t, char**) {
    g_handle = platform::registerControlHandler(g_name.c_str(), onControl);
    if (g_handle == platform::kNoStatusHandle) return;
    uint32_t since = platform::tickMs();
    for (uint32_t checkPoint = 1; !g_stopRequested && platform::tickMs() - since < g_pendingMs; ++checkPoint) {
        report(platform::kStateStartPending, checkPoint);
        platform::sleepMs(100);
    }
    report(platform::kStateStopped, 0);
}

}  // namespace

int main() {
    std::string ini = platform::iniPathForExecutable(platform::executablePath());
    std::string pending = platform::readIniString(ini, "probe", "pending");
    if (!pending.empty()) g_pendingMs = static_cast<uint32_t>(std::strtoul(pending.c_str(), nullptr, 10));
    g_name = platform::readIniString(ini, "service", "name");
    platform::startServiceDispatcher(g_name.c_str(), serviceMain);
    return 0;
}
