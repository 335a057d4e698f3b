// The reusable service shell: identity from the ini file beside the executable, the
// status it reports, and the virtual operations a concrete service fills in.
#pragma once

#include "platform/service_status.h"

#include <atomic>
#include <optional>
#include <string>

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

    CServiceBase(const CServiceBase&) = delete;
    CServiceBase& operator=(const CServiceBase&) = delete;

    static CServiceBase* instance;

    const std::string& getIniPath() const { return iniPath; }
    const std::string& getName() const { return name; }
    const std::string& getDisplayName() const { return displayName; }
    const std::string& getDescription() const { return description; }
    const std::string& getBinaryPath() const { return binaryPath; }
    const std::optional<std::string>& getLoginAccount() const { return loginAccount; }
    const std::optional<std::string>& getLoginPassword() const { return loginPassword; }

    bool isRunning() const { return running.load(); }
    void setRunning(bool on) { running.store(on); }

protected:
    void setName(const std::string& value) { name = value; }
    void setDisplayName(const std::string& value) { displayName = value; }
    void setDescription(const std::string& value) { description = value; }

    std::string iniPath;
    std::string name;
    std::string displayName;
    std::string description;
    std::string binaryPath;
    std::optional<std::string> loginAccount;
    std::optional<std::string> loginPassword;
    platform::ServiceStatus status{};
    platform::ServiceStatusHandle statusHandle = 0;
    // Written by the control handler's thread and read by the polling loop: atomic so
    // the loop is guaranteed to see the stop.
    std::atomic<bool> running{false};
};
