// The synchronisation service: settings from the registry, daily logs, and (with the
// database and the profile client) the polling loop over marker files.
#pragma once

#include "platform/clock.h"
#include "service/CServiceBase.h"

#include <cstdint>
#include <string>

enum LogKind { kLogError = 0, kLogSql = 1, kLogUAProfile = 2 };

class SyncService : public CServiceBase {
public:
    SyncService();
    ~SyncService() override;

    bool init() override;

    // One line to the day's file of `kind` (any other kind: console only), echoed to
    // standard output. Never fails towards the caller.
    void writeLog(const char* message, int kind);

    static std::string formatTimestamp(const platform::LocalTime& t);
    static std::string currentTimestamp();

    // Settings, as read by init().
    const char* getOdbcDsn() const { return odbcDsn; }
    const char* getOdbcId() const { return odbcId; }
    const char* getOdbcPw() const { return odbcPw; }
    uint32_t getSyncTimer() const { return syncTimer; }
    const char* getLogPath() const { return logPath; }
    const char* getMainPath() const { return mainPath; }
    const char* getUaProfileId() const { return uaProfileId; }
    const char* getUaProfilePw() const { return uaProfilePw; }

private:
    void readSettings();
    void readClientSettings();

    // Room for 256 characters and the terminator.
    char odbcDsn[257] = "";
    char odbcId[257] = "";
    char odbcPw[257] = "";
    uint32_t syncTimer = 10;
    char logPath[257] = "";
    char mainPath[257] = "";
    char uaProfileId[16] = "";
    char uaProfilePw[16] = "";
};
