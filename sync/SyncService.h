// The synchronisation service: settings from the registry, daily logs, and (with the
// database and the profile client) the polling loop over marker files.
#pragma once

#include "db/CSQLConnection.h"
#include "platform/clock.h"
#include "service/CServiceBase.h"
#include "sync/connect_retry.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

enum LogKind { kLogError = 0, kLogSql = 1, kLogUAProfile = 2, kLogConsole = 3 };

// The working fields of one marker: a number of 15 characters, a model of 31, and
// their terminators.
constexpr size_t kNumberField = 16;
constexpr size_t kModelField = 32;

class SyncService : public CServiceBase {
public:
    SyncService();
    ~SyncService() override;

    bool init() override;
    // Warns when the settings, passwords included, can be read by other users.
    bool onStart() override;
    // The polling loop: while running, pause for the polling period, then one cycle.
    bool run() override;
    // The console lines that begin the work: where the settings came from and which
    // servers are asked.
    void reportSettings();

    // One polling cycle: list the marker files, and if there are any, connect, process
    // each, disconnect and delete them all.
    void runCycle();
    void scanMarkerFiles();
    bool openDatabase();
    void closeDatabase();
    void deleteMarkerFiles();
    // Tells the service manager what the cycle did (its status line).
    void reportCycle(const struct CycleSummary& summary);

    // 1 when the file's update was executed, 0 in every other case.
    int processMarkerFile(size_t position);
    // The empty copy of a failed marker in the error folder; false when it could not be
    // made, and the marker is then kept in the watched folder for the next cycle.
    bool writeErrorMarker(size_t position);
    // Fills `model` (kModelField bytes) with the handset model of `mdn`, or leaves it empty.
    void queryModel(char* mdn, char* model);
    // Replaces the number in `number` (kNumberField bytes) by its MDN: 1, or 0 after logging why not.
    int MinToMdn(char* number);

    // One line to the day's file of `kind` (any other kind: console only), echoed to
    // standard output. Never fails towards the caller.
    void writeLog(const char* message, int kind);

    // The millisecond tick the cycle spaces its connect attempts by (tests set their own).
    void setClock(uint32_t (*clock)()) { clock_ = clock; }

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
    std::string errorFolder() const;
    // One line in the Error log for a marker the service refuses, naming file and reason.
    void logRejected(const std::string& path, const char* reason);
    int updateRow(const struct MarkerName& name, const char* normalized, const char* mdn, const char* model);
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
    std::string registryReport;
    std::vector<std::string> fileList;
    std::vector<std::string> keptMarkers;  // failed files of this cycle without their copy
    CSQLConnection connection;
    ConnectRetry connectRetry;
    uint32_t (*clock_)() = platform::tickMs;
};
