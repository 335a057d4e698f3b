// The reusable service shell: identity from the ini file beside the executable, the
// status it reports, and the virtual operations a concrete service fills in.
#pragma once

#include "platform/service_status.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

class CServiceBase {
public:
    CServiceBase();
    virtual ~CServiceBase();                  // slot 0
    virtual bool init();                      // slot 1: reads the ini file
    virtual bool run() { return true; }       // slot 2
    virtual void onContinue() {}              // slot 3
    virtual void onPause() {}                 // slot 4
    virtual bool onStart() { return true; }   // slot 5
    virtual void onStop() {}                  // slot 6
    // After install has created the service: what the concrete service sets up for
    // itself (protection of its settings). Says on the console what failed.
    virtual void onInstalled() {}             // slot 7
    // The settings check of "/t": prints what is in effect and checks it; the process's
    // exit code (0 when all is well).
    virtual int checkSettings() { return 0; }

    CServiceBase(const CServiceBase&) = delete;
    CServiceBase& operator=(const CServiceBase&) = delete;

    static CServiceBase* instance;

    // Entry points of the service manager's dispatcher, reaching `instance`.
    static void serviceMain(uint32_t argc, char** argv);
    static void controlHandler(uint32_t control);

    // Control actions against the installed service named `name`.
    void start(bool resume);
    void stop();
    void pause();
    bool install();
    bool uninstall();
    // The current state once it is stable (stopped, running or paused), or -1.
    int getState();
    // Hands the process to the dispatcher; returns once the service has stopped and its
    // thread has left `run`, or false at once when the manager did not start us.
    bool execute();
    // Keeps the failure's text and returns the system's error code; shows nothing.
    uint32_t reportError(const char* text);
    // A failure that is no system call's (a state not reached in time): text, no code.
    void reportFailure(const char* text) {
        errorText = text;
        errorCode = 0;
    }

    // The text of the last reportError, empty when nothing failed yet, and the system's
    // code it kept.
    const std::string& lastErrorText() const { return errorText; }
    uint32_t lastErrorCode() const { return errorCode; }

    const std::string& getIniPath() const { return iniPath; }
    const std::string& getName() const { return name; }

    // Whether the manager shows an activity line beside the state, and that line:
    // what the service has lately done. Nothing when not under the manager.
    bool takesActivity() const;
    void reportActivity(const std::string& text);

    // Whether this process runs the service for the manager (not a switch or a console run).
    bool underServiceManager() const { return statusHandle != 0; }

    bool isRunning() const { return running.load(); }
    // Starting the work (true) forgets an earlier stop request.
    void setRunning(bool on) {
        if (on) stopping.store(false);
        running.store(on);
    }
    // A stop asked for since the work started: the work looks at it before each of its
    // steps and leaves what it has not begun. Set by the stop control, from any thread.
    bool stopRequested() const { return stopping.load(); }
    void requestStop() {
        stopping.store(true);
        running.store(false);
    }

protected:
    void setName(const std::string& value) { name = value; }
    void setDisplayName(const std::string& value) { displayName = value; }
    void setDescription(const std::string& value) { description = value; }
    void setBinaryPath(const std::string& value) { binaryPath = value; }
    // What install tells a manager that confines services (systemd): the folders the
    // service writes, and how long its stop may take.
    void setConfinement(const std::vector<std::string>& folders, uint32_t stopSeconds) {
        writableFolders = folders;
        stopTimeoutSeconds = stopSeconds;
    }
    // How long start and getState wait for a state, and the pause between queries.
    void setStatePolling(uint32_t limitMs, uint32_t intervalMs) {
        statePollLimitMs = limitMs;
        statePollIntervalMs = intervalMs;
    }

    std::string iniPath;
    std::string name;
    std::string displayName;
    std::string description;
    std::string binaryPath;
    std::optional<std::string> loginAccount;
    std::optional<std::string> loginPassword;
    std::vector<std::string> writableFolders;
    uint32_t stopTimeoutSeconds = 0;
    platform::ServiceStatus status{};
    platform::ServiceStatusHandle statusHandle = 0;
    // Written by the control handler's thread and read by the polling loop: atomic so
    // the loop is guaranteed to see the stop.
    std::atomic<bool> running{false};
    std::atomic<bool> stopping{false};

private:
    void serveOnServiceThread();
    void reportState(uint32_t state);
    void onStopControl();
    void paceStop();
    void reportStopped();
    void enterServiceThread();
    void leaveServiceThread();
    void waitForServiceThread();

    std::string errorText;
    uint32_t errorCode = 0;
    uint32_t statePollLimitMs = 30000;
    uint32_t statePollIntervalMs = 50;
    // Whether serviceMain is executing, so the object outlives the service thread.
    std::mutex serviceThreadMutex;
    std::condition_variable serviceThreadLeft;
    bool serviceThreadActive = false;
    // The reported status, written by the control handler and the service's threads.
    // A stop stays pending, its checkpoint rising, until `run` has returned: only then
    // is stopped reported, after which the process may be ended at any moment.
    std::mutex statusMutex;
    std::condition_variable stopProgress;
    bool stopControlSeen = false;
    bool workEnded = false;
    bool stoppedReported = false;
};
