#include "service/CServiceBase.h"

#include "platform/clock.h"
#include "platform/event_log.h"
#include "platform/files.h"
#include "platform/ini.h"
#include "platform/service_manager.h"

#include <chrono>
#include <thread>

CServiceBase* CServiceBase::instance = nullptr;

CServiceBase::CServiceBase() { instance = this; }

CServiceBase::~CServiceBase() {
    if (instance == this) instance = nullptr;
}

bool CServiceBase::init() {
    binaryPath = platform::executablePath();
    iniPath = platform::iniPathForExecutable(binaryPath);
    const char* section = "service";
    setName(platform::readIniString(iniPath, section, "name"));
    setDescription(platform::readIniString(iniPath, section, "description"));
    setDisplayName(platform::readIniString(iniPath, section, "displayname"));
    std::string account = platform::readIniString(iniPath, section, "loginaccount");
    if (!account.empty()) loginAccount = account;
    std::string password = platform::readIniString(iniPath, section, "loginpassword");
    if (!password.empty()) loginPassword = password;
    return true;
}

// ---- talking to the service manager ---------------------------------------------------

namespace {

using platform::ServiceHandle;
using platform::ServiceStatus;

// The manager and the service opened for one operation; both closed, the manager
// first, when the operation ends.
struct ManagerSession {
    ServiceHandle manager = platform::kNoService;
    ServiceHandle service = platform::kNoService;

    ManagerSession() = default;
    ManagerSession(const ManagerSession&) = delete;
    ManagerSession& operator=(const ManagerSession&) = delete;
    ~ManagerSession() {
        platform::closeServiceHandle(manager);
        platform::closeServiceHandle(service);
    }
};

struct OpenTexts {
    const char* manager;
    const char* service;
};

bool isStableState(uint32_t state) {
    return state == platform::kStateStopped || state == platform::kStateRunning ||
           state == platform::kStatePaused;
}

// Milliseconds since `since`, safe across the wrap of the tick.
uint32_t elapsedSince(uint32_t since) { return platform::tickMs() - since; }

}  // namespace

uint32_t CServiceBase::reportError(const char* text) {
    uint32_t code = platform::lastError();
    errorText = text;
    errorCode = code;
    return code;
}

// Opens the manager (to connect only) and the service `name` with the rights the
// operation needs; false after reporting the step that failed.
static bool openNamedService(CServiceBase& self, ManagerSession& session, const OpenTexts& texts, uint32_t access) {
    session.manager = platform::openServiceManager(platform::kManagerConnect);
    if (session.manager == platform::kNoService) {
        self.reportError(texts.manager);
        return false;
    }
    session.service = platform::openService(session.manager, self.getName().c_str(), access);
    if (session.service == platform::kNoService) {
        self.reportError(texts.service);
        return false;
    }
    return true;
}

// After a successful start: until the service runs. Given up when it stops again
// after it was seen starting, or when it has not got there within the limit.
static void waitUntilRunning(CServiceBase& self, ServiceHandle service, uint32_t limitMs, uint32_t intervalMs) {
    uint32_t since = platform::tickMs();
    bool seenStarting = false;
    for (;;) {
        ServiceStatus now{};
        if (!platform::queryServiceStatus(service, &now)) {
            self.reportError("CServiceBase::start() : QueryServiceStatus()");
        } else if (now.currentState == platform::kStateRunning) {
            return;
        } else if (now.currentState != platform::kStateStopped) {
            seenStarting = true;
        } else if (seenStarting) {
            self.reportFailure("CServiceBase::start() : stopped while starting");
            return;
        }
        if (elapsedSince(since) >= limitMs) {
            self.reportFailure("CServiceBase::start() : not running in time");
            return;
        }
        platform::sleepMs(intervalMs);
    }
}

void CServiceBase::start(bool resume) {
    ManagerSession session;
    if (!openNamedService(*this, session, {"CServiceBase::start() : OpenSCManager()", "CServiceBase::start() : OpenService()"},
                          resume ? platform::kServicePauseContinue | platform::kServiceQueryStatus
                                 : platform::kServiceStart | platform::kServiceQueryStatus | platform::kServiceInterrogate))
        return;
    if (resume) {
        ServiceStatus answer{};
        if (!platform::controlService(session.service, platform::kControlContinue, &answer))
            reportError("CServiceBase::start() ControlService() continue");
        return;
    }
    ServiceStatus learnt{};
    platform::controlService(session.service, platform::kControlInterrogate, &learnt);
    if (!platform::startService(session.service)) {
        reportError("CServiceBase::start() : StartService()");
        return;
    }
    platform::sleepMs(learnt.waitHint < statePollLimitMs ? learnt.waitHint : statePollLimitMs);
    waitUntilRunning(*this, session.service, statePollLimitMs, statePollIntervalMs);
}

void CServiceBase::stop() {
    ManagerSession session;
    if (!openNamedService(*this, session, {"CServiceBase::stop() : OpenSCManager()", "CServiceBase::stop() : OpenService()"},
                          platform::kServiceStop | platform::kServiceQueryStatus))
        return;
    ServiceStatus answer{};
    if (!platform::controlService(session.service, platform::kControlStop, &answer))
        reportError("CServiceBase::stop() : ControlService() stop");
}

void CServiceBase::pause() {
    ManagerSession session;
    if (!openNamedService(*this, session, {"CServiceBase::pause() : OpenSCManager()", "CServiceBase::pause() : OpenService()"},
                          platform::kServicePauseContinue | platform::kServiceQueryStatus))
        return;
    ServiceStatus answer{};
    if (!platform::controlService(session.service, platform::kControlPause, &answer))
        reportError("CServiceBase::pause() : ControlService() pause");
}

bool CServiceBase::install() {
    ManagerSession session;
    session.manager = platform::openServiceManager(platform::kManagerAllAccess);
    if (session.manager == platform::kNoService) {
        reportError("CServiceBase::install() : OpenSCManager()");
        return false;
    }
    platform::ServiceCreation creation{name.c_str(),
                                       displayName.c_str(),
                                       platform::kServiceAllAccess,
                                       platform::kServiceOwnProcess,
                                       platform::kStartAutomatic,
                                       platform::kErrorControlNormal,
                                       binaryPath.c_str(),
                                       loginAccount ? loginAccount->c_str() : nullptr,
                                       loginPassword ? loginPassword->c_str() : nullptr,
                                       writableFolders,
                                       stopTimeoutSeconds};
    session.service = platform::createService(session.manager, creation);
    if (session.service == platform::kNoService) {
        reportError("CServiceBase::install() : CreateService()");
        return false;
    }
    platform::setServiceDescription(session.service, description.c_str());
    // After a crash: started again after 10 s, twice, then after a minute each time.
    if (!platform::setServiceRestarts(session.service, {10000, 10000, 60000}))
        reportError("CServiceBase::install() : ChangeServiceConfig2() failure actions");
    // Where the service says why it could not start as configured, when its own logs
    // may be out of reach.
    if (!platform::registerEventSource(name)) reportError("CServiceBase::install() : event source");
    onInstalled();
    return true;
}

bool CServiceBase::uninstall() {
    ManagerSession session;
    if (!openNamedService(*this, session,
                          {"CServiceBase::uninstall() : OpenSCManager()", "CServiceBase::uninstall() : OpenService()"},
                          platform::kServiceDelete | platform::kServiceStop | platform::kServiceQueryStatus))
        return false;
    if (getState() != platform::kStateStopped) {
        ServiceStatus answer{};
        platform::controlService(session.service, platform::kControlStop, &answer);
    }
    if (!platform::deleteService(session.service)) {
        reportError("CServiceBase::uninstall() : DeleteService()");
        return false;
    }
    platform::removeEventSource(name);
    return true;
}

int CServiceBase::getState() {
    ManagerSession session;
    if (!openNamedService(*this, session,
                          {"CServiceBase::getState() : OpenSCManager()", "CServiceBase::getState() : OpenService()"},
                          platform::kServiceInterrogate | platform::kServiceQueryStatus))
        return -1;
    // A pending state is waited out, within the limit.
    uint32_t since = platform::tickMs();
    ServiceStatus answer{};
    for (;;) {
        platform::controlService(session.service, platform::kControlInterrogate, &answer);
        if (isStableState(answer.currentState)) return static_cast<int>(answer.currentState);
        if (elapsedSince(since) >= statePollLimitMs) {
            reportFailure("CServiceBase::getState() : no stable state in time");
            return -1;
        }
        platform::sleepMs(statePollIntervalMs);
    }
}

// ---- being the service ----------------------------------------------------------------

bool CServiceBase::takesActivity() const {
    return statusHandle != platform::kNoStatusHandle && platform::serviceTakesActivity();
}

void CServiceBase::reportActivity(const std::string& text) {
    if (statusHandle != platform::kNoStatusHandle) platform::setServiceActivity(statusHandle, text);
}

namespace {

// How long the manager is told to wait for the next checkpoint of a pending stop, and
// how often the checkpoint rises while the cycle in progress finishes.
constexpr uint32_t kStopWaitHintMs = 3000;
constexpr uint32_t kStopCheckpointMs = 1000;
// How long a service whose start was refused waits for its own stop control.
constexpr uint32_t kRefusedStopWaitMs = 5000;

constexpr uint32_t kAcceptedControls = platform::kAcceptStopPauseContinue | platform::kAcceptShutdown;

}  // namespace

void CServiceBase::reportState(uint32_t state) {
    std::lock_guard<std::mutex> lock(statusMutex);
    if (stopControlSeen || stoppedReported) return;  // a stop under way is not overtaken
    status.currentState = state;
    platform::setServiceStatus(statusHandle, status);
}

void CServiceBase::serviceMain(uint32_t, char**) {
    CServiceBase* self = instance;
    if (!self) return;
    self->enterServiceThread();
    self->serveOnServiceThread();
    self->leaveServiceThread();
}

void CServiceBase::serveOnServiceThread() {
    {
        std::lock_guard<std::mutex> lock(statusMutex);
        status = platform::ServiceStatus{platform::kServiceOwnProcess, platform::kStateStartPending,
                                         kAcceptedControls, 0, 0, 0, 0};
        stopControlSeen = false;
        workEnded = false;
        stoppedReported = false;
    }
    running = false;
    stopping = false;
    statusHandle = platform::registerControlHandler(name.c_str(), &CServiceBase::controlHandler);
    if (statusHandle == platform::kNoStatusHandle) {
        reportError("CServiceBase::serviceMain() : RegisterServiceCtrlHandler()");
        return;
    }
    // Set before the manager learns that we run: a stop that arrives from then on
    // clears it, and is never overwritten by a late "true".
    running = true;
    bool reported;
    {
        std::lock_guard<std::mutex> lock(statusMutex);
        status.currentState = platform::kStateRunning;
        status.checkPoint = 0;
        status.waitHint = 0;
        reported = platform::setServiceStatus(statusHandle, status);
    }
    if (!reported) {
        running = false;
        reportError("CServiceBase::serviceMain() : SetServiceStatus()");
        return;
    }
    std::thread pacer([this] { paceStop(); });
    if (onStart()) {
        run();
    } else {
        stop();  // through the manager, which sends the stop control back to us
        std::unique_lock<std::mutex> lock(statusMutex);
        bool seen = stopProgress.wait_for(lock, std::chrono::milliseconds(kRefusedStopWaitMs),
                                          [this] { return stopControlSeen; });
        if (!seen) {
            // The manager did not pass it on: the stop's work is done here.
            stopControlSeen = true;
            lock.unlock();
            onStop();
        }
    }
    {
        std::lock_guard<std::mutex> lock(statusMutex);
        workEnded = true;
    }
    stopProgress.notify_all();
    pacer.join();
    reportStopped();
}

// While a stop is pending and `run` still finishes its cycle: the checkpoint rises, so
// the manager sees progress and waits instead of declaring the service hung.
void CServiceBase::paceStop() {
    std::unique_lock<std::mutex> lock(statusMutex);
    stopProgress.wait(lock, [this] { return stopControlSeen || workEnded; });
    while (!workEnded) {
        if (stopProgress.wait_for(lock, std::chrono::milliseconds(kStopCheckpointMs), [this] { return workEnded; }))
            break;
        ++status.checkPoint;
        platform::setServiceStatus(statusHandle, status);
    }
}

void CServiceBase::reportStopped() {
    std::lock_guard<std::mutex> lock(statusMutex);
    status.win32ExitCode = 0;
    status.currentState = platform::kStateStopped;
    status.controlsAccepted = 0;
    status.checkPoint = 0;
    status.waitHint = 0;
    stoppedReported = true;
    running = false;
    platform::setServiceStatus(statusHandle, status);
}

void CServiceBase::onStopControl() {
    {
        std::lock_guard<std::mutex> lock(statusMutex);
        // A second stop (or the shutdown after a stop) finds it under way already.
        if (stopControlSeen || stoppedReported) return;
        stopControlSeen = true;
        stopping = true;  // seen by the work at once, before the manager hears of it
        running = false;
        status.currentState = platform::kStateStopPending;
        status.controlsAccepted = 0;
        status.checkPoint = 1;
        status.waitHint = kStopWaitHintMs;
        platform::setServiceStatus(statusHandle, status);
    }
    stopProgress.notify_all();
    onStop();
}

void CServiceBase::controlHandler(uint32_t control) {
    CServiceBase* self = instance;
    if (!self) return;
    switch (control) {
    case platform::kControlStop:
    case platform::kControlShutdown:
        self->onStopControl();
        break;
    case platform::kControlPause:
        self->reportState(platform::kStatePausePending);
        self->onPause();
        self->reportState(platform::kStatePaused);
        break;
    case platform::kControlContinue:
        self->reportState(platform::kStateContinuePending);
        self->onContinue();
        self->reportState(platform::kStateRunning);
        break;
    default:  // interrogate and anything else: the manager already knows the status
        break;
    }
}

bool CServiceBase::execute() {
    bool dispatched = platform::startServiceDispatcher(name.c_str(), &CServiceBase::serviceMain);
    if (!dispatched) reportError("CServiceBase::execute() : StartServiceCtrlDispatcher()");
    waitForServiceThread();
    return dispatched;
}

void CServiceBase::enterServiceThread() {
    std::lock_guard<std::mutex> lock(serviceThreadMutex);
    serviceThreadActive = true;
}

void CServiceBase::leaveServiceThread() {
    std::lock_guard<std::mutex> lock(serviceThreadMutex);
    serviceThreadActive = false;
    serviceThreadLeft.notify_all();
}

// The dispatcher returns as soon as the state stopped is reported, a moment before the
// service thread has left serviceMain: the object must outlive that.
void CServiceBase::waitForServiceThread() {
    std::unique_lock<std::mutex> lock(serviceThreadMutex);
    serviceThreadLeft.wait(lock, [this] { return !serviceThreadActive; });
}
