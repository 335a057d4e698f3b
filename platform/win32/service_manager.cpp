/*
 * Maps the platform service interface onto the Windows service control manager, casting opaque
 * handles and copying status records field by field. Installing code opens the manager, creates or
 * opens a service through it, then configures, controls, queries, starts or deletes that service
 * and closes each handle. A service process hands its main function to startServiceDispatcher and,
 * from within it, registers its control handler and reports states through the returned status
 * handle. The two callbacks wait in file-scope pointers that fixed WINAPI entry points forward to.
 */
#include "platform/service_manager.h"

#include <windows.h>

#include <string>
#include <vector>

namespace platform {

namespace {

// Status records are copied field by field between DWORD and the platform's 32-bit fields; this
// stops the build if the two widths differ.
static_assert(sizeof(DWORD) == sizeof(uint32_t), "status fields are 32-bit");

SC_HANDLE toHandle(ServiceHandle h) { return reinterpret_cast<SC_HANDLE>(h); }
ServiceHandle fromHandle(SC_HANDLE h) { return reinterpret_cast<ServiceHandle>(h); }

SERVICE_STATUS toSystem(const ServiceStatus& s) {
    return SERVICE_STATUS{s.serviceType, s.currentState, s.controlsAccepted, s.win32ExitCode,
                          s.serviceSpecificExitCode, s.checkPoint, s.waitHint};
}

ServiceStatus fromSystem(const SERVICE_STATUS& s) {
    return ServiceStatus{s.dwServiceType, s.dwCurrentState, s.dwControlsAccepted, s.dwWin32ExitCode,
                         s.dwServiceSpecificExitCode, s.dwCheckPoint, s.dwWaitHint};
}

// The manager splits an unquoted path at its first space ("C:\Program Files\x.exe"
// would start "C:\Program"), so a path with a space goes in quotes.
std::string commandLineOf(const char* path) {
    std::string p = path ? path : "";
    return p.find(' ') == std::string::npos ? p : "\"" + p + "\"";
}

// One service per process: the dispatcher's entry points forward to these.
ServiceMainFunction g_serviceMain = nullptr;
ControlHandlerFunction g_controlHandler = nullptr;

void WINAPI serviceMainEntry(DWORD argc, LPSTR* argv) {
    if (g_serviceMain) g_serviceMain(argc, argv);
}

void WINAPI controlHandlerEntry(DWORD control) {
    if (g_controlHandler) g_controlHandler(control);
}

}  // namespace

ServiceHandle openServiceManager(uint32_t access) {
    return fromHandle(OpenSCManagerA(nullptr, nullptr, access));
}

ServiceHandle openService(ServiceHandle manager, const char* name, uint32_t access) {
    return fromHandle(OpenServiceA(toHandle(manager), name, access));
}

// The quoted command line lives in a local until CreateServiceA returns; no load order group, tag
// or dependencies are given.
ServiceHandle createService(ServiceHandle manager, const ServiceCreation& c) {
    std::string commandLine = commandLineOf(c.binaryPath);
    return fromHandle(CreateServiceA(toHandle(manager), c.name, c.displayName, c.access, c.serviceType,
                                     c.startType, c.errorControl, commandLine.c_str(), nullptr, nullptr,
                                     nullptr, c.account, c.password));
}

bool setServiceDescription(ServiceHandle service, const char* description) {
    // The const_cast only fits the text into the non-const field of the Windows record.
    SERVICE_DESCRIPTIONA info{const_cast<char*>(description)};
    return ChangeServiceConfig2A(toHandle(service), SERVICE_CONFIG_DESCRIPTION, &info) != 0;
}

// Each delay becomes one restart action, in order: {1000, 60000} restarts after 1 s on the first
// failure and after 60 s on the second, and an empty list sets no actions. The failure count
// resets after 86400 seconds, one day, without a failure.
bool setServiceRestarts(ServiceHandle service, const std::vector<uint32_t>& delaysMs) {
    std::vector<SC_ACTION> actions;
    for (uint32_t delay : delaysMs) actions.push_back(SC_ACTION{SC_ACTION_RESTART, delay});
    SERVICE_FAILURE_ACTIONSA info{};
    info.dwResetPeriod = 24 * 60 * 60;
    info.cActions = static_cast<DWORD>(actions.size());
    info.lpsaActions = actions.empty() ? nullptr : actions.data();
    return ChangeServiceConfig2A(toHandle(service), SERVICE_CONFIG_FAILURE_ACTIONS, &info) != 0;
}

bool deleteService(ServiceHandle service) { return DeleteService(toHandle(service)) != 0; }

bool controlService(ServiceHandle service, uint32_t control, ServiceStatus* status) {
    // Copied in and out, so a record the manager leaves alone stays as it was.
    SERVICE_STATUS s = toSystem(*status);
    BOOL ok = ControlService(toHandle(service), control, &s);
    // Saved before the conversion back and restored after it, so lastError() reports what
    // ControlService left.
    DWORD error = GetLastError();
    *status = fromSystem(s);
    SetLastError(error);
    return ok != 0;
}

bool queryServiceStatus(ServiceHandle service, ServiceStatus* status) {
    SERVICE_STATUS s = toSystem(*status);
    BOOL ok = QueryServiceStatus(toHandle(service), &s);
    DWORD error = GetLastError();
    // Unlike controlService, the caller's record changes only on success.
    if (ok) *status = fromSystem(s);
    SetLastError(error);
    return ok != 0;
}

bool startService(ServiceHandle service) { return StartServiceA(toHandle(service), 0, nullptr) != 0; }

void closeServiceHandle(ServiceHandle handle) {
    // kNoService is skipped, so the result of a failed open may be passed here.
    if (handle != kNoService) CloseServiceHandle(toHandle(handle));
}

bool startServiceDispatcher(const char* name, ServiceMainFunction serviceMain) {
    // Set before the dispatcher starts, since it calls serviceMainEntry, which forwards through
    // this pointer; the table ends with the null entry the dispatcher expects.
    g_serviceMain = serviceMain;
    SERVICE_TABLE_ENTRYA table[] = {{const_cast<char*>(name), serviceMainEntry}, {nullptr, nullptr}};
    return StartServiceCtrlDispatcherA(table) != 0;
}

ServiceStatusHandle registerControlHandler(const char* name, ControlHandlerFunction handler) {
    g_controlHandler = handler;
    return reinterpret_cast<ServiceStatusHandle>(RegisterServiceCtrlHandlerA(name, controlHandlerEntry));
}

bool setServiceStatus(ServiceStatusHandle handle, const ServiceStatus& status) {
    SERVICE_STATUS s = toSystem(status);
    return SetServiceStatus(reinterpret_cast<SERVICE_STATUS_HANDLE>(handle), &s) != 0;
}

// The service control manager keeps no free text beside a service's state.
bool serviceTakesActivity() { return false; }

bool setServiceActivity(ServiceStatusHandle, const std::string&) { return true; }

bool serviceOutputIsKept() { return false; }

uint32_t lastError() { return GetLastError(); }

bool serviceMayWrite(const std::string&, const std::string&, std::string&) { return true; }

std::string packagedServiceUnit(const std::string&) { return std::string(); }

std::string systemErrorText(uint32_t code) {
    // FormatMessageA fills at most 512 bytes and returns the character count, 0 on failure.
    // Trailing CR, LF, blanks and periods are cut, so a message ending in ".\r\n" comes back
    // without them; a code with no system text gives "error " and the number.
    char text[512] = "";
    DWORD n = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0, text,
                             sizeof text, nullptr);
    while (n > 0 && (text[n - 1] == '\r' || text[n - 1] == '\n' || text[n - 1] == ' ' || text[n - 1] == '.')) --n;
    if (n == 0) return "error " + std::to_string(code);
    return std::string(text, n);
}

}  // namespace platform
