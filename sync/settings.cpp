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
#include <cctype>
#include <cstdint>
#include <cstring>

namespace {

// The two registry keys, under HKEY_LOCAL_MACHINE, that every setting is read from. The same pair
// is also described, checked for readability, protected and searched for unknown names.
const char* const kCommonKey = "Software\\Orvendel\\Common";
const char* const kUAProfileKey = "Software\\Orvendel\\UA Profile";
// Where both servers are looked for when no host is set.
const char* const kDefaultServerHost = "127.0.0.1";

// Every value name the service reads, by key: any other name found there is named at
// start (a misspelt name would otherwise be ignored without a word).
const char* const kCommonNames[] = {"ODBC DSN", "ODBC ID", "ODBC PW", "UA Profile ID", "UA Profile PW", "Main Path"};
// noteUnknownValues compares the names found under the second key with this list, ignoring case. A
// name that a read uses but that is missing from this list is reported as not a setting.
const char* const kUAProfileNames[] = {"Log Path",       "Sync Timer",       "Query Workers",   "Retry Minutes",
                                       "Profile Server", "Mapping Server",   "Client Log Path", "Client Log Level",
                                       "Log Keep Days",    "Commit Batch",     "ODBC Keep Seconds",
                                       "Metrics File"};

// Names match when they have the same length and each byte matches after tolower, so "log path"
// equals "Log Path". Bytes pass through unsigned char so that values above 127 are valid input to
// tolower.
bool sameNameIgnoringCase(const std::string& a, const char* b) {
    if (a.size() != std::strlen(b)) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
    return true;
}

// What a text setting's read gave: the text (empty: the default applies), or why a
// value that is there was refused.
struct TextRead {
    std::string text;
    std::string refusal;
};

TextRead readTextSetting(const char* key, const char* name, size_t capacity) {
    platform::RegText value = platform::queryRegText(key, name);
    TextRead read;
    switch (value.state) {
        case platform::RegRead::Found:
            // One byte of the field is kept for the terminator. With capacity 128, a 127-character
            // text is taken and a 128-character one is refused as more than the 127 it can hold.
            if (value.text.size() < capacity) read.text = value.text;
            else
                read.refusal = formatText("%s is %lu characters long, more than the %lu it can hold", name,
                                          static_cast<unsigned long>(value.text.size()),
                                          static_cast<unsigned long>(capacity - 1));
            break;
        case platform::RegRead::TooLong:
            read.refusal = formatText("%s is longer than %lu bytes", name,
                                      static_cast<unsigned long>(platform::kRegistryTextBytes - 1));
            break;
        case platform::RegRead::WrongType:
            read.refusal = formatText("%s is stored as %s, not as a text (REG_SZ or REG_EXPAND_SZ)", name,
                                      value.typeName.c_str());
            break;
        // Any other state, such as a value that is not there, leaves both text and refusal empty,
        // so the caller uses its default.
        default: break;
    }
    return read;
}

// The executable's folder, without a trailing separator.
std::string executableFolder() {
    // The path is cut to at most 255 characters before the last separator is looked for. A path
    // with no separator is returned whole.
    std::string path = platform::executablePath().substr(0, 255);
    size_t cut = path.find_last_of(platform::kPathSeparator);
    return cut == std::string::npos ? path : path.substr(0, cut);
}

// The folder of a file's path, without a trailing separator; empty when it names none.
std::string folderOf(const std::string& path) {
    size_t cut = path.find_last_of(platform::kPathSeparator);
    // A path whose only separator is its first character also gives empty, so a file at the root
    // adds no folder.
    return cut == std::string::npos || cut == 0 ? std::string() : path.substr(0, cut);
}

// A stop waits out the pause and the cycle in progress: the polling period, rounded up
// to seconds, and 180 s for a cycle's work, enough for the database's login and 17
// markers whose two exchanges each run into their 5 s limit.
uint32_t stopAllowanceSeconds(uint32_t syncTimerMs) { return syncTimerMs / 1000 + (syncTimerMs % 1000 != 0) + 180; }

}  // namespace

void SyncService::noteSetting(const char* name, const std::string& shown, const std::string& refusal) {
    // An empty refusal records the value as taken from the registry. Any refusal marks the note
    // refused, which refusedSettings counts and reportSettings and checkSettings print.
    settingNotes.push_back(SettingNote{name, shown, refusal.empty() ? "registry" : "refused", refusal});
}

void SyncService::readTextSetting(const char* key, const char* name, char* field, size_t capacity,
                                  const std::string& fallback, const char* fallbackName, bool secret) {
    TextRead read = ::readTextSetting(key, name, capacity);
    // A missing value and a refused one both leave the text empty, so either one falls back.
    bool useFallback = read.text.empty();
    // snprintf copies at most capacity - 1 bytes and terminates, so a fallback longer than the
    // field, such as a long program folder for Main Path, is cut to fit.
    std::snprintf(field, capacity, "%s", useFallback ? fallback.c_str() : read.text.c_str());
    // A secret shows only its length, and other settings show their text or "(empty)". A secret
    // that fell back to a non-empty built-in shows "(built-in)" instead, so the built-in text is
    // not shown.
    std::string shown = secret ? formatText("(%lu characters)", static_cast<unsigned long>(std::strlen(field)))
                        : field[0] ? std::string(field)
                                   : std::string("(empty)");
    if (secret && useFallback && !fallback.empty()) shown = "(built-in)";
    if (!read.refusal.empty()) {
        // Example: a refused ODBC DSN gives its refusal followed by ": the empty text is used
        // instead".
        std::string instead = formatText("%s: %s is used instead", read.refusal.c_str(), fallbackName);
        noteSetting(name, shown, instead);
        return;
    }
    // The origin is "default" when the fallback was used and "registry" otherwise, and the note
    // carries no refusal.
    settingNotes.push_back(SettingNote{name, shown, useFallback ? "default" : "registry", ""});
}

uint32_t SyncService::readNumberSetting(const char* key, const char* name, uint32_t fallback, uint32_t least,
                                        uint32_t most) {
    platform::RegNumber value = platform::queryRegNumber(key, name);
    // The note shows the fallback in every outcome except the accepted one, which shows the
    // registry's number.
    std::string used = std::to_string(fallback);
    if (value.state == platform::RegRead::WrongType) {
        noteSetting(name, used,
                    formatText("%s is stored as %s, not as a number (REG_DWORD): %lu is used", name,
                               value.typeName.c_str(), static_cast<unsigned long>(fallback)));
        return fallback;
    }
    // Any state other than Found and WrongType, such as a missing value, takes the default without
    // a refusal.
    if (value.state != platform::RegRead::Found) {
        settingNotes.push_back(SettingNote{name, used, "default", ""});
        return fallback;
    }
    // Both bounds are inclusive, and the fallback itself is not checked against them. Example:
    // Query Workers 0 with least 1 is refused, and 1 is used.
    if (value.value < least || value.value > most) {
        noteSetting(name, used,
                    formatText("%s %lu is outside %lu to %lu: %lu is used", name, static_cast<unsigned long>(value.value),
                               static_cast<unsigned long>(least), static_cast<unsigned long>(most),
                               static_cast<unsigned long>(fallback)));
        return fallback;
    }
    noteSetting(name, std::to_string(value.value), "");
    return value.value;
}

// Names stored under the two keys that no setting reads, and lines of the registry
// file that are not registry syntax.
void SyncService::noteUnknownValues() {
    struct Known {
        const char* key;
        const char* const* names;
        size_t count;
    };
    const Known keys[] = {{kCommonKey, kCommonNames, sizeof kCommonNames / sizeof *kCommonNames},
                          {kUAProfileKey, kUAProfileNames, sizeof kUAProfileNames / sizeof *kUAProfileNames}};
    for (const Known& known : keys) {
        for (const platform::RegValueName& value : platform::listRegValueNames(known.key)) {
            bool isKnown = false;
            // Once a name matches, || skips the remaining comparisons.
            for (size_t i = 0; i < known.count; ++i) isKnown = isKnown || sameNameIgnoringCase(value.name, known.names[i]);
            if (isKnown) continue;
            // When the platform reports where the value was found, that place is added in
            // parentheses after the name.
            std::string where = value.where.empty() ? "" : " (" + value.where + ")";
            registryProblems.push_back(formatText("Registry value \"%s\"%s under HKEY_LOCAL_MACHINE\\%s is not a setting: ignored",
                                                  value.name.c_str(), where.c_str(), known.key));
        }
    }
    // Problems are only collected here. reportSettings logs them, and checkSettings stops at the
    // first one.
    for (const std::string& line : platform::registrySyntaxProblems())
        registryProblems.push_back("Registry file " + line + " is not registry syntax: ignored");
}

void SyncService::readSettings() {
    // Every list is cleared first, so a second read starts from nothing instead of adding a second
    // note for each setting.
    settingNotes.clear();
    registryProblems.clear();
    registryReport = platform::describeRegistry({kCommonKey, kUAProfileKey});
    unreadableKeys.clear();
    for (const char* key : {kCommonKey, kUAProfileKey}) {
        char none[1];
        // This reads the unnamed value into a zero-length buffer, and a non-zero result puts the
        // key on unreadableKeys.
        if (platform::readRegString(key, "", none, 0) != 0) unreadableKeys.push_back(key);
    }
    readTextSetting(kCommonKey, "ODBC DSN", odbcDsn, sizeof odbcDsn, "", "the empty text", false);
    readTextSetting(kCommonKey, "ODBC ID", odbcId, sizeof odbcId, "", "the empty text", false);
    readTextSetting(kCommonKey, "ODBC PW", odbcPw, sizeof odbcPw, "", "the empty text", true);
    // A configured account that is refused is replaced by the built-in one, which the
    // servers are unlikely to accept: the refusal says so.
    readTextSetting(kCommonKey, "UA Profile ID", uaProfileId, sizeof uaProfileId, "83764",
                    "the built-in account, which the servers will likely refuse,", false);
    readTextSetting(kCommonKey, "UA Profile PW", uaProfilePw, sizeof uaProfilePw, "tarnik52",
                    "the built-in password, which the servers will likely refuse,", true);
    // Main Path falls back to the folder of the running executable.
    readTextSetting(kCommonKey, "Main Path", mainPath, sizeof mainPath, executableFolder(),
                    "the program's folder", false);
    // Log Path falls back to mainPath, so it must stay after the Main Path read above.
    readTextSetting(kUAProfileKey, "Log Path", logPath, sizeof logPath, mainPath, "the Main Path", false);
    // The range covers every 32-bit value, so this number is refused only for a wrong type. The
    // timer is handed to connectRetry straight away.
    syncTimer = readNumberSetting(kUAProfileKey, "Sync Timer", 10, 0, UINT32_MAX);
    connectRetry.setPollingPeriod(syncTimer);
    queryWorkers = readNumberSetting(kUAProfileKey, "Query Workers", 1, 1, kMaxQueryWorkers);
    retryMinutes = readNumberSetting(kUAProfileKey, "Retry Minutes", 0, 0, kMaxRetryMinutes);
    commitBatch = readNumberSetting(kUAProfileKey, "Commit Batch", 1, 1, kMaxCommitBatch);
    odbcKeepSeconds =
        readNumberSetting(kUAProfileKey, "ODBC Keep Seconds", kDefaultOdbcKeepSeconds, 0, kMaxOdbcKeepSeconds);
    logKeepDays = readNumberSetting(kUAProfileKey, "Log Keep Days", 0, 0, kMaxLogKeepDays);
    readTextSetting(kUAProfileKey, "Metrics File", metricsFile, sizeof metricsFile, "", "no metrics file", false);
}

// Where the two servers are and how much the client logs.
void SyncService::readClientSettings() {
    char profileHost[128] = "";
    char mappingHost[128] = "";
    char clientLogPath[128] = "";
    readTextSetting(kUAProfileKey, "Profile Server", profileHost, sizeof profileHost, kDefaultServerHost,
                    kDefaultServerHost, false);
    readTextSetting(kUAProfileKey, "Mapping Server", mappingHost, sizeof mappingHost, kDefaultServerHost,
                    kDefaultServerHost, false);
    readTextSetting(kUAProfileKey, "Client Log Path", clientLogPath, sizeof clientLogPath, "", "no client log file",
                    false);
    client_set_servers(profileHost, mappingHost);
    // Any level fits the range, and it is cast to int for client_log_configure.
    uint32_t level = readNumberSetting(kUAProfileKey, "Client Log Level", 0, 0, UINT32_MAX);
    client_log_configure(static_cast<int>(level), clientLogPath);
    // The watches take syncTimer, so readSettings must have run before this method, as init
    // ensures.
    mappingWatch.setUp(formatText("Mapping server %s:%u", mapping_server_host, static_cast<unsigned>(kMappingPort)), syncTimer);
    profileWatch.setUp(formatText("Profile server %s:%u", profile_server_host, static_cast<unsigned>(kProfilePort)), syncTimer);
    // This runs last, after both keys have been read, so the unknown names are in registryProblems
    // before reportSettings and checkSettings use them.
    noteUnknownValues();
}

size_t SyncService::refusedSettings() const {
    size_t count = 0;
    // Each note with a refusal adds 1 through the bool's conversion.
    for (const SettingNote& note : settingNotes) count += !note.refusal.empty();
    return count;
}

std::string SyncService::settingsSourceLine() const {
    size_t refused = refusedSettings();
    const std::string claim = "Settings read from ";
    // Example: with 2 refusals, "Settings read from X" becomes "Settings read (2 refused, named
    // below) from X". A report that does not start with "Settings read from " is returned
    // unchanged.
    if (refused == 0 || registryReport.compare(0, claim.size(), claim) != 0) return registryReport;
    return formatText("Settings read (%lu refused, named below) from ", static_cast<unsigned long>(refused)) +
           registryReport.substr(claim.size());
}

void SyncService::reportSettings() {
    // First, so that every start in a log or journal says which release ran.
    writeLog("uasync " UASYNC_VERSION " starts", startLogKind());
    writeLog(settingsSourceLine().c_str(), startLogKind());
    // After the two start lines, each refusal and then each registry problem goes to the log as an
    // error.
    for (const SettingNote& note : settingNotes)
        if (!note.refusal.empty()) writeLog(note.refusal.c_str(), kLogError);
    for (const std::string& problem : registryProblems) writeLog(problem.c_str(), kLogError);
    std::string hosts = formatText("Profile server %s, mapping server %s", profile_server_host, mapping_server_host);
    writeLog(hosts.c_str(), startLogKind());
}

void SyncService::onInstalled() {
    for (const char* key : {kCommonKey, kUAProfileKey}) {
        // Each key is protected on its own. A failure is written to the console with the system's
        // text and code, and the next key is still tried. Without a login account, a null name is
        // passed.
        if (platform::protectRegistryKey(key, loginAccount ? loginAccount->c_str() : nullptr)) continue;
        uint32_t code = platform::lastError();
        std::string line = formatText("Registry key HKEY_LOCAL_MACHINE\\%s could not be protected: %s (%lu)\n", key,
                                      platform::systemErrorText(code).c_str(), static_cast<unsigned long>(code));
        platform::consoleWrite(line.c_str());
    }
}

void SyncService::warnReadableKeys() {
    // One error line is written for each key that the platform finds readable by ordinary users.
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
    // Confinement gets the two folders the service writes, plus the metrics file's folder when
    // that path names one.
    std::vector<std::string> writable{mainPath, logPath};
    // The metrics file is replaced by a rename: its whole folder is written.
    std::string metricsFolder = folderOf(metricsFile);
    if (!metricsFolder.empty()) writable.push_back(metricsFolder);
    // Settings are read before confinement because both the folder list and the stop allowance
    // come from them. The base class's init runs last.
    setConfinement(writable, stopAllowanceSeconds(syncTimer));
    return CServiceBase::init();
}
