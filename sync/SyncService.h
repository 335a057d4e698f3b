// The synchronisation service: settings from the registry, daily logs, and (with the
// database and the profile client) the polling loop over marker files.
#pragma once

#include "db/CSQLConnection.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "service/CServiceBase.h"
#include "sync/connect_retry.h"
#include "sync/marker_name.h"
#include "sync/metrics.h"
#include "sync/server_watch.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

struct CycleSummary;

enum LogKind { kLogError = 0, kLogSql = 1, kLogUAProfile = 2, kLogConsole = 3 };

// The working fields of one marker: a number of 15 characters, a model of 31, and
// their terminators.
constexpr size_t kNumberField = 16;
constexpr size_t kModelField = 32;

// How many markers of one cycle may be in their queries at the same time.
constexpr uint32_t kMaxQueryWorkers = 64;

// The longest time between two writes of the metrics file.
constexpr uint32_t kMetricsPeriodMs = 60000;

// The longest "Retry Minutes": a week.
constexpr uint32_t kMaxRetryMinutes = 10080;

// The longest "Log Keep Days": a hundred years.
constexpr uint32_t kMaxLogKeepDays = 36500;

// One setting as the service took it: its value as shown (passwords by their length
// only), where it came from ("registry", "default" or "refused") and, when refused,
// the line that says why and what is used instead.
struct SettingNote {
    std::string name;
    std::string shown;
    std::string origin;
    std::string refusal;
};

// The file beside the markers whose lock one instance holds while its loop runs, and
// how often an instance that finds it held tries again.
constexpr const char* kFolderLockName = "uasync.lock";
constexpr uint32_t kFolderLockRetryMs = 10000;

// The most updates one commit may hold ("Commit Batch"), and the longest a batch stays
// open after its first update: another writer of the table waits no longer for its lock.
constexpr uint32_t kMaxCommitBatch = 1000;
constexpr uint32_t kCommitBatchMs = 100;

// "ODBC Keep Seconds": how long the database connection stays open without markers;
// by default an hour, at most a week.
constexpr uint32_t kDefaultOdbcKeepSeconds = 3600;
constexpr uint32_t kMaxOdbcKeepSeconds = 604800;

// What processMarkerFile says of a marker besides 1 (updated) and 0 (failed): it stays
// in the folder untouched, for a later cycle (a server or the database unavailable, or
// a stop).
constexpr int kMarkerWaits = -1;

// What processMarkerFile says of a marker whose update ran but found no row with its
// key: done as an updated one is (deleted, no error copy), and counted apart.
constexpr int kMarkerNoRow = 2;

// What the queries of one marker found: all that its update needs.
struct MarkerQueries {
    MarkerName name;
    std::string path;        // the marker file
    std::string fileName;    // the marker's file name, as the Error log names it
    std::string normalized;  // the number as the log lines name it
    char mdn[kNumberField] = {0};  // the number field: the normalised MIN, then its MDN
    char model[kModelField] = {0};
    bool waits = false;  // it failed to be queried without being at fault: it stays untouched
    bool rejected = false;  // its name was refused
};

class SyncService : public CServiceBase {
public:
    SyncService();
    ~SyncService() override;

    bool init() override;
    // Warns when the settings, passwords included, can be read by other users, and names
    // the settings and folders it cannot reach (under the service manager also in the
    // system's event log).
    bool onStart() override;
    // The settings keys, which hold the passwords, readable only by Administrators,
    // SYSTEM and the service's account.
    void onInstalled() override;
    // The polling loop: while running, pause for the polling period, then one cycle.
    bool run() override;
    // "/t": every setting in effect and where it came from, the ini's service identity,
    // then the folders, the unit's sandbox, the database and both servers, stopping at
    // the first problem: 1 with its reason, 0 when there is none.
    int checkSettings() override;
    // The console lines that begin the work: where the settings came from and which
    // servers are asked.
    void reportSettings();

    // One polling cycle: list the marker files, and if there are any, connect (or use
    // the connection kept open), process each and delete those done (updated, or failed
    // with their copy); those that wait for a server or the database stay. A stop is
    // seen before each step. The connection is closed after the cycle with ODBC Keep
    // Seconds 0, after a connection-level failure, or once it has had no markers for
    // ODBC Keep Seconds.
    void runCycle();
    void scanMarkerFiles();
    // True when `connection` is connected for this cycle: the one kept open, or a new one.
    bool openDatabase();
    void closeDatabase();
    void deleteMarkerFiles();
    // Tells the service manager what the cycle did (its status line).
    void reportCycle(const struct CycleSummary& summary);

    // 1 when the file's update was executed, kMarkerWaits when it stays untouched for a
    // later cycle, 0 when it failed: its queries, then its update.
    int processMarkerFile(size_t position);
    // The queries half: name checks, mapping, profile. Touches nothing shared but the
    // logs and the profile client, so it may run on any thread. False (logged where
    // the failure is logged) when the marker failed before its update.
    bool queryMarker(const std::string& path, MarkerQueries& found);
    // The update half, on the thread that owns the connection: 1 when executed,
    // kMarkerWaits when the connection failed (the cycle then ends).
    int updateMarker(const MarkerQueries& found);
    // The empty copy of a failed marker in the error folder; false when it could not be
    // made, and the marker is then kept in the watched folder, tried again at spaced
    // intervals.
    bool writeErrorMarker(size_t position);
    // Fills `model` (kModelField bytes) with the handset model of `mdn`, or leaves it
    // empty; `code` (when given) receives what the profile query returned.
    void queryModel(char* mdn, char* model, int* code = nullptr);
    // Replaces the number in `number` (kNumberField bytes) by its MDN: 1, or 0 after
    // logging why not. With `transientCode`, a failure that says nothing about the
    // number (isTransientQueryResult) is handed back there instead of being logged.
    int MinToMdn(char* number, int* transientCode = nullptr);

    // One line to the day's file of `kind` (any other kind: console only), echoed to
    // standard output. Never fails towards the caller.
    void writeLog(const char* message, int kind);

    // With Log Keep Days, once a day: deletes the daily log files older than that many
    // days and the month folders left empty (never the error folder, never a file the
    // service does not write).
    void ageOutLogs();
    // The metrics file (when "Metrics File" is set) with what the service has done so
    // far; a file that cannot be written is named once in the Error log, until a write
    // succeeds. Done after each cycle with markers, at least every minute, and at stop.
    void writeMetrics();
    MetricsSnapshot metricsSnapshot();

    // The millisecond tick the cycle spaces its connect attempts by (tests set their own).
    void setClock(uint32_t (*clock)()) { clock_ = clock; }
    // How a query worker's thread is made; it throws std::system_error when the system
    // cannot make one (tests set their own).
    using ThreadStarter = std::thread (*)(std::function<void()> work);
    void setThreadStarter(ThreadStarter starter) { startThread_ = starter; }
    // The local time the log lines are stamped with (tests set their own).
    void setLocalTime(platform::LocalTime (*localTime)()) { localTime_ = localTime; }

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
    uint32_t getQueryWorkers() const { return queryWorkers; }
    uint32_t getRetryMinutes() const { return retryMinutes; }
    uint32_t getLogKeepDays() const { return logKeepDays; }
    const std::vector<SettingNote>& getSettingNotes() const { return settingNotes; }
    // Value names no setting reads and registry-file lines that are not registry syntax.
    const std::vector<std::string>& getRegistryProblems() const { return registryProblems; }
    // The start line that says where the settings came from; it never claims they were
    // all read when some were refused.
    std::string settingsSourceLine() const;
    size_t refusedSettings() const;
    uint32_t getCommitBatch() const { return commitBatch; }
    uint32_t getOdbcKeepSeconds() const { return odbcKeepSeconds; }
    bool isDatabaseConnected() const { return connection.isConnected(); }
    const char* getMetricsFile() const { return metricsFile; }

private:
    void readSettings();
    // A text setting into `field` (`capacity` bytes with the terminator): the stored
    // text, else `fallback`. A value that is there but refused is noted with
    // `fallbackName`, what is used instead.
    void readTextSetting(const char* key, const char* name, char* field, size_t capacity, const std::string& fallback,
                         const char* fallbackName, bool secret);
    // A REG_DWORD setting within least..most, else `fallback` (a refusal noted).
    uint32_t readNumberSetting(const char* key, const char* name, uint32_t fallback, uint32_t least, uint32_t most);
    void noteSetting(const char* name, const std::string& shown, const std::string& refusal);
    void noteUnknownValues();
    std::string errorFolder() const;
    // One line in the Error log for a marker the service refuses, naming file and reason.
    void logRejected(const std::string& path, const char* reason);
    // Closes a connection that has had no markers for ODBC Keep Seconds.
    void closeIdleDatabase();
    // The line in the Error log that follows a database failure's own line: what failed,
    // the SQLSTATE and the driver's message, without the password.
    void logDatabaseReason(const std::string& what, const CSQLException& failure);
    void readClientSettings();
    // Every marker of the list, one after the other, in list order.
    void processMarkersInOrder(CycleSummary& summary);
    // What follows a marker's processing on the cycle's thread, whichever way it ran:
    // the error copy of a marker that failed (`result` 0), and its count in the cycle's
    // summary. A marker that waits is left as it is.
    void finishMarker(size_t position, int result, CycleSummary& summary, bool rejected = false);
    // A marker whose queries are done (`ready`) or failed: its update, alone or in the
    // batch, or its failure, or its wait.
    void settleQueried(size_t position, bool ready, const MarkerQueries& found, CycleSummary& summary);
    // The update executed, committed too under auto-commit: 1, kMarkerNoRow (it ran but
    // found no row with the key), 0 (the statement failed, its line logged) or
    // kMarkerWaits (the connection failed, logged; the cycle ends).
    int executeUpdate(const MarkerQueries& found);
    // The lines of an update that ran (`result` 1 or kMarkerNoRow), once it is committed.
    void logUpdated(const MarkerQueries& found, int result);
    // Group commit: the update joins the open batch, which is committed once it holds
    // batchLimit updates.
    void updateInBatch(size_t position, const MarkerQueries& found, CycleSummary& summary);
    // Commits the batch; only then are its markers logged, counted and done. A failed
    // commit is the connection's failure: the batch's markers wait.
    void commitPending(CycleSummary& summary);
    // After a failed statement: the transaction is rolled back (a driver may have
    // aborted it whole) and the batch's statements done again, one commit each.
    void redoBatchAlone(CycleSummary& summary);
    // The batch is rolled back, if the connection still lets it, and its markers wait.
    void abandonBatch(CycleSummary& summary);
    // Whether the open batch has reached its time; how long until it does.
    bool batchDue() const;
    uint32_t batchMsLeft() const;
    // At the end of the cycle's markers: the batch committed, or abandoned after a lost connection.
    void closeBatch(CycleSummary& summary);
    // The cycle's work once the folder is listed: true when markers were taken to the
    // database; `waiting` receives the markers left to wait out an outage.
    bool processListedMarkers(size_t& waiting);
    // The polling period's pause, in slices that let the metrics file be written every minute.
    void pauseBeforeCycle();
    void writeMetricsWhenDue();
    // Whether the cycle is to take no further marker: a stop, or a lost connection.
    bool cycleCutShort() const { return stopRequested() || connectionLost; }
    // While a server's outage has no attempt due, the markers of the list that are not
    // due to fail are taken off it before the cycle connects, so that waiting costs nothing.
    void holdWaitingMarkers();
    // A marker whose query the server may not receive now: it waits (kMarkerWaits),
    // unless it has waited its Retry Minutes (0, it fails).
    int notSent(const std::string& path);
    // A query whose failure was transient: with Retry Minutes the marker waits until it
    // has waited them; then, or at once without them, it fails (0) with `line` (when not
    // empty) in the UAProfile log.
    int transientFailure(const std::string& path, const std::string& line);
    // Whether the marker's file (its time is when it began to wait) is as old as Retry
    // Minutes; never without them.
    bool waitedLongEnough(const std::string& path) const;
    void logWaitedOut(const std::string& path);
    // The mapping of a marker's number through its server's watch: 1, 0 or kMarkerWaits.
    int mapThroughWatch(const std::string& path, char* number);
    // The model of a marker's MDN through its server's watch: 1, 0 or kMarkerWaits.
    int modelThroughWatch(const std::string& path, char* mdn, char* model);
    void logServerLine(const std::string& line);
    // The marker (a copy in the error folder when `copyPending`, then its deletion) that
    // could not be finished: it is tried again at spaced intervals, never at the
    // polling rate, and its row is not updated again.
    void pauseMarker(const std::string& path, bool copyPending);
    // Takes paused markers off the list, finishing those whose attempt is due.
    void settlePausedMarkers();
    bool makeErrorCopy(const std::string& path);
    std::string errorCopyPath(const std::string& path) const;
    // The system's reason of the last error copy that could not be made.
    std::string lastCopyFailure;
    // Deletes a marker; a failure that leaves it in place is logged once, with the system's reason.
    bool deleteMarker(const std::string& path, bool& logged);
    // Markers of the list through up to queryWorkers threads' queries, each update on
    // this thread as soon as its queries are done. A stop (or a lost connection) that
    // arrives meanwhile lets the markers in flight finish their queries and leaves the
    // others untouched in the folder.
    void processMarkersConcurrently(CycleSummary& summary);
    // Whether this instance holds the watched folder's lock, taking it when free (at
    // spaced attempts); a refusal is said once until the lock is taken.
    bool holdWatchedFolder();
    // Names, once while it lasts, a cycle whose query workers could not all be started.
    void reportWorkers(size_t wanted, size_t started, const std::string& reason);
    ThreadStarter startThread_ = [](std::function<void()> work) { return std::thread(std::move(work)); };
    size_t workersShortLogged_ = 0;  // 1 + the number of workers last named as running short; 0: none
    // Copies of the profile-server account for one query, which trims them in place.
    void accountCopy(char (&id)[16], char (&pw)[16]) const;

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
    // The settings keys that could not be opened at start (their values are the defaults).
    std::vector<std::string> unreadableKeys;
    // Why the marker folder could not be listed, as last logged; empty while it can be.
    std::string listingFailure;
    // Where the lines that begin the work go: the console, or the Error log under a
    // service manager that keeps no console output.
    int startLogKind() const;
    // Names in the Error log each settings key that every local user may read.
    void warnReadableKeys();
    uint32_t queryWorkers = 1;
    uint32_t logKeepDays = 0;
    std::vector<SettingNote> settingNotes;
    std::vector<std::string> registryProblems;
    // Log lines of concurrent markers are written one at a time, each whole.
    std::mutex logMutex;
    // Under logMutex: the line to the console and to the day's file of `kind` (its
    // path in `path`); false, with the system's reason, when the file did not take it.
    bool writeLogLine(const platform::LocalTime& now, const std::string& text, int kind, std::string& path,
                      std::string& reason);
    // By kind: its file failed at the last line, which was said once.
    bool logFileFailing_[3] = {false, false, false};
    platform::LocalTime (*localTime_)() = platform::localNow;
    uint32_t retryMinutes = 0;
    uint32_t commitBatch = 1;
    // The updates of this cycle per commit: commitBatch where the data source has
    // transactions, else 1.
    uint32_t batchLimit = 1;
    bool noTransactionsLogged = false;
    // Updates executed but not yet committed: nothing of them is reported before the
    // commit, and a marker is deleted only after it.
    struct PendingUpdate {
        size_t position;
        MarkerQueries found;
        int result;  // 1, or kMarkerNoRow for an update that found no row
    };
    std::vector<PendingUpdate> pendingUpdates;
    uint32_t batchStartedMs = 0;
    uint32_t odbcKeepSeconds = kDefaultOdbcKeepSeconds;
    // The tick at which the connection last served a cycle with markers.
    uint32_t connectionUsedMs = 0;
    std::vector<std::string> fileList;
    std::vector<char> markerDone;  // by position: updated, or failed with its copy made
    struct PausedMarker {
        ConnectRetry pacing;
        bool copyPending = false;  // its error copy is still to be made
        bool deleteLogged = false;
    };
    std::map<std::string, PausedMarker> pausedMarkers;
    CSQLConnection connection;
    ConnectRetry connectRetry{"Can't connect ODBC", "ODBC is back"};
    // A connection-level failure during the cycle: the markers not yet updated wait.
    std::atomic<bool> connectionLost{false};
    ServerWatch mappingWatch;
    ServerWatch profileWatch;
    uint32_t (*clock_)() = platform::tickMs;
    platform::FileLock folderLock;
    bool folderLockTried = false;
    uint32_t folderLockTriedAt = 0;
    bool folderLockRefusalSaid = false;
    long logsAgedOn = -1;  // the day (since 1970) the logs were last aged out

    char metricsFile[257] = "";
    bool metricsFailureLogged = false;
    uint32_t lastMetricsMs = 0;
    uint64_t markerCounts[kMarkerOutcomes] = {0};  // by MarkerOutcome
    uint64_t cycles = 0;
    uint64_t lastListed = 0;
    uint64_t lastWaiting = 0;
    double lastCycleSeconds = 0;
    double lastCycleEnd = 0;
    double startTime = unixTimeNow();
    QueryTimes mappingTimes;
    QueryTimes profileTimes;
    QueryTimes databaseTimes;
};
