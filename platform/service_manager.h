// The system's service manager, call for call as the Windows service API has it:
// the controller side (open, create, describe, delete, start, control, query) and the
// service side (dispatcher, control handler, status reports).
// Windows: the service control manager. Linux: systemd (unit files, systemctl, and the
// sd_notify datagrams and signals of a Type=notify service).
#pragma once
#include "platform/service_status.h"

#include <cstdint>
#include <string>
#include <vector>

namespace platform {

// A manager or a service opened through it; kNoService when the call failed.
using ServiceHandle = intptr_t;
constexpr ServiceHandle kNoService = 0;
constexpr ServiceStatusHandle kNoStatusHandle = 0;

constexpr uint32_t kManagerAllAccess = 0xF003F;
constexpr uint32_t kServiceAllAccess = 0xF01FF;
// The rights a control action needs, no more: a user who may only start or stop a
// service is not refused for asking full access.
constexpr uint32_t kManagerConnect = 0x0001;
constexpr uint32_t kServiceQueryStatus = 0x0004;
constexpr uint32_t kServiceStart = 0x0010;
constexpr uint32_t kServiceStop = 0x0020;
constexpr uint32_t kServicePauseContinue = 0x0040;
constexpr uint32_t kServiceInterrogate = 0x0080;
constexpr uint32_t kServiceDelete = 0x10000;
constexpr uint32_t kStartAutomatic = 2;
constexpr uint32_t kErrorControlNormal = 1;

struct ServiceCreation {
    const char* name;
    const char* displayName;
    uint32_t access;
    uint32_t serviceType;
    uint32_t startType;
    uint32_t errorControl;
    const char* binaryPath;  // full path of the executable, no arguments (quoted as needed here)
    const char* account;     // nullptr: the local system account (Linux: no User= line)
    const char* password;    // nullptr: none (meaningless on Linux)
    // Linux only (the unit's sandbox): the folders the service writes, everything else
    // read-only, and how long a stop may take; Windows has no use for them.
    std::vector<std::string> writableFolders = {};
    uint32_t stopTimeoutSeconds = 0;  // 0: the manager's default
};

// Whether the installed service `name` may write `folder` as its manager confines it.
// Linux: when a unit file of that name exists (the one of /i, else the package's) and
// makes the file system read-only (ProtectSystem=strict), the folder must lie under
// one of its ReadWritePaths= (drop-ins included); false with `why` naming the unit
// file otherwise. True when there is no unit, and on Windows, which confines no folder.
bool serviceMayWrite(const std::string& name, const std::string& folder, std::string& why);

// The unit file through which an installed package runs the service `name` (Linux:
// /lib/systemd/system/<name>.service when it exists); empty when there is none, and on
// Windows, which has no packages of that kind.
std::string packagedServiceUnit(const std::string& name);

// Opens the manager of the local machine, its active database.
ServiceHandle openServiceManager(uint32_t access);
ServiceHandle openService(ServiceHandle manager, const char* name, uint32_t access);
ServiceHandle createService(ServiceHandle manager, const ServiceCreation& creation);
bool setServiceDescription(ServiceHandle service, const char* description);
// What the manager does when the service ends without having reported stopped: start
// it again after each delay in turn, the last delay for every later failure, the count
// of failures forgotten after a day without one. Linux: the unit written at creation
// says Restart=on-failure, which systemd paces itself.
bool setServiceRestarts(ServiceHandle service, const std::vector<uint32_t>& delaysMs);
// Marks the service for deletion; a running service goes once it has stopped.
bool deleteService(ServiceHandle service);
// Sends a control code. `status` receives the last reported status when the call
// succeeds and also when it fails because the service is not running or cannot take
// the code; otherwise it is left as it was.
bool controlService(ServiceHandle service, uint32_t control, ServiceStatus* status);
bool queryServiceStatus(ServiceHandle service, ServiceStatus* status);
// Starts the service without arguments; fails when it runs already.
bool startService(ServiceHandle service);
void closeServiceHandle(ServiceHandle handle);

using ServiceMainFunction = void (*)(uint32_t argc, char** argv);
using ControlHandlerFunction = void (*)(uint32_t control);

// Hands the calling thread to the manager: `serviceMain` runs on a thread of its own,
// control codes arrive at the registered handler on this thread. Returns true once the
// service has reported the state stopped; false at once when the manager did not start
// this process (Linux: no NOTIFY_SOCKET in the environment).
bool startServiceDispatcher(const char* name, ServiceMainFunction serviceMain);
ServiceStatusHandle registerControlHandler(const char* name, ControlHandlerFunction handler);
bool setServiceStatus(ServiceStatusHandle handle, const ServiceStatus& status);

// A line on what the service has lately done, shown beside its state (systemd: the
// STATUS= text, sent at once and with every later state). Only a service under the
// dispatcher can report; serviceTakesActivity() tells whether one would be shown at
// all, so that nobody composes a text for nothing (Windows: never).
bool serviceTakesActivity();
// Whether what a service writes to its standard output is kept where an operator reads
// it (systemd: the journal). A Windows service has no console: its output is lost.
bool serviceOutputIsKept();
bool setServiceActivity(ServiceStatusHandle handle, const std::string& text);

// The code of the last failure on this thread: GetLastError() on Windows, an errno
// value on Linux.
uint32_t lastError();
// The system's text for such a code, without a line end.
std::string systemErrorText(uint32_t code);

}  // namespace platform
