// Reading the service's settings once at start-up.
#include "sync/SyncService.h"

#include "platform/console.h"
#include "platform/files.h"
#include "platform/registry.h"
#include "platform/service_manager.h"
#include "profile_client/client_config.h"
#include "profile_client/client_log.h"
#include "sync/text_format.h"
#include "uasync_version.h"

#include <cstdio>
#include <cstring>

namespace {

const char* const kCommonKey = "Software\\Orvendel\\Common";
const char* const kUAProfileKey = "Software\\Orvendel\\UA Profile";

template <size_t N>
void readText(const char* key, const char* value, char (&field)[N]) {
    platform::readRegString(key, value, field, N);
}

template <size_t N>
void setIfEmpty(char (&field)[N], const char* fallback) {
    if (field[0] == '\0') std::snprintf(field, N, "%s", fallback);
}

// The executable's folder, without a trailing separator.
std::string executableFolder() {
    std::string path = platform::executablePath().substr(0, 255);
    size_t cut = path.find_last_of(platform::kPathSeparator);
    return cut == std::string::npos ? path : path.substr(0, cut);
}

// A stop waits out the pause and the cycle in progress: the polling period, rounded up
// to seconds, and 180 s for a cycle's work, enough for the database's login and 17
// markers whose two exchanges each run into their 5 s limit.
uint32_t stopAllowanceSeconds(uint32_t syncTimerMs) { return syncTimerMs / 1000 + (syncTimerMs % 1000 != 0) + 180; }

}  // namespace

void SyncService::readSettings() {
    registryReport = platform::describeRegistry({kCommonKey, kUAProfileKey});
    unreadableKeys.clear();
    for (const char* key : {kCommonKey, kUAProfileKey}) {
        char none[1];
        if (platform::readRegString(key, "", none, 0) != 0) unreadableKeys.push_back(key);
    }
    readText(kCommonKey, "ODBC DSN", odbcDsn);
    readText(kCommonKey, "ODBC ID", odbcId);
    readText(kCommonKey, "ODBC PW", odbcPw);
    readText(kCommonKey, "UA Profile ID", uaProfileId);
    setIfEmpty(uaProfileId, "83764");
    readText(kCommonKey, "UA Profile PW", uaProfilePw);
    setIfEmpty(uaProfilePw, "tarnik52");
    readText(kCommonKey, "Main Path", mainPath);
    setIfEmpty(mainPath, executableFolder().c_str());
    readText(kUAProfileKey, "Log Path", logPath);
    setIfEmpty(logPath, mainPath);
    syncTimer = platform::readRegDword(kUAProfileKey, "Sync Timer", 10);
    connectRetry.setPollingPeriod(syncTimer);
    storedQueryWorkers = platform::readRegDword(kUAProfileKey, "Query Workers", 1);
    bool accepted = storedQueryWorkers >= 1 && storedQueryWorkers <= kMaxQueryWorkers;
    queryWorkers = accepted ? storedQueryWorkers : 1;
    storedRetryMinutes = platform::readRegDword(kUAProfileKey, "Retry Minutes", 0);
    retryMinutes = storedRetryMinutes <= kMaxRetryMinutes ? storedRetryMinutes : 0;
    storedCommitBatch = platform::readRegDword(kUAProfileKey, "Commit Batch", 1);
    commitBatch = storedCommitBatch >= 1 && storedCommitBatch <= kMaxCommitBatch ? storedCommitBatch : 1;
    storedOdbcKeepSeconds = platform::readRegDword(kUAProfileKey, "ODBC Keep Seconds", kDefaultOdbcKeepSeconds);
    odbcKeepSeconds = storedOdbcKeepSeconds <= kMaxOdbcKeepSeconds ? storedOdbcKeepSeconds : kDefaultOdbcKeepSeconds;
}

// Where the two servers are and how much the client logs.
void SyncService::readClientSettings() {
    char profileHost[128] = "";
    char mappingHost[128] = "";
    char clientLogPath[128] = "";
    readText(kUAProfileKey, "Profile Server", profileHost);
    readText(kUAProfileKey, "Mapping Server", mappingHost);
    readText(kUAProfileKey, "Client Log Path", clientLogPath);
    client_set_servers(profileHost, mappingHost);
    uint32_t level = platform::readRegDword(kUAProfileKey, "Client Log Level", 0);
    client_log_configure(static_cast<int>(level), clientLogPath);
    mappingWatch.setUp(formatText("Mapping server %s:%u", mapping_server_host, static_cast<unsigned>(kMappingPort)), syncTimer);
    profileWatch.setUp(formatText("Profile server %s:%u", profile_server_host, static_cast<unsigned>(kProfilePort)), syncTimer);
}

void SyncService::reportSettings() {
    // First, so that every start in a log or journal says which release ran.
    writeLog("uasync " UASYNC_VERSION " starts", startLogKind());
    writeLog(registryReport.c_str(), startLogKind());
    std::string hosts = formatText("Profile server %s, mapping server %s", profile_server_host, mapping_server_host);
    writeLog(hosts.c_str(), startLogKind());
}

void SyncService::onInstalled() {
    for (const char* key : {kCommonKey, kUAProfileKey}) {
        if (platform::protectRegistryKey(key, loginAccount ? loginAccount->c_str() : nullptr)) continue;
        uint32_t code = platform::lastError();
        std::string line = formatText("Registry key HKEY_LOCAL_MACHINE\\%s could not be protected: %s (%lu)\n", key,
                                      platform::systemErrorText(code).c_str(), static_cast<unsigned long>(code));
        platform::consoleWrite(line.c_str());
    }
}

void SyncService::warnReadableKeys() {
    for (const std::string& key : platform::registryKeysReadableByUsers({kCommonKey, kUAProfileKey}))
        writeLog(formatText("Registry key HKEY_LOCAL_MACHINE\\%s can be read by every user, passwords included; "
                            "in regedit (Permissions) let it inherit nothing and give read only to Administrators, SYSTEM "
                            "and the service's account",
                            key.c_str())
                     .c_str(),
                 kLogError);
}

bool SyncService::init() {
    readSettings();
    readClientSettings();
    setConfinement({mainPath, logPath}, stopAllowanceSeconds(syncTimer));
    return CServiceBase::init();
}
