// The service's work: pause, list the marker files, and process them around one
// database connection.
#include "platform/clock.h"
#include "platform/files.h"
#include "sync/SyncService.h"
#include "sync/cycle_summary.h"
#include "sync/text_format.h"

#include <algorithm>
#include <chrono>

bool SyncService::run() {
    reportSettings();
    writeMetrics();
    while (isRunning()) {
        pauseBeforeCycle();
        // A second instance on the same folder would query, update and delete the same
        // markers twice: only the holder of the folder's lock works on it.
        if (!holdWatchedFolder()) continue;
        ageOutLogs();
        runCycle();
        writeMetricsWhenDue();
    }
    // The connection kept open ends with the work.
    closeDatabase();
    writeMetrics();
    folderLock.unlock();
    return false;
}

bool SyncService::holdWatchedFolder() {
    if (folderLock.isLocked()) return true;
    uint32_t now = clock_();
    if (folderLockTried && now - folderLockTriedAt < kFolderLockRetryMs) return false;
    folderLockTried = true;
    folderLockTriedAt = now;
    std::string path = std::string(mainPath) + platform::kPathSeparator + kFolderLockName;
    bool elsewhere = false;
    std::string reason;
    if (folderLock.tryLock(path, elsewhere, reason)) {
        if (folderLockRefusalSaid) writeLog(formatText("The watched folder %s is free: this instance now processes it", mainPath).c_str(), kLogError);
        folderLockRefusalSaid = false;
        return true;
    }
    if (!folderLockRefusalSaid) {
        unsigned seconds = kFolderLockRetryMs / 1000;
        std::string line =
            elsewhere ? formatText("Another instance is processing the watched folder %s (it holds %s): this one leaves "
                                   "it alone and tries again every %u s",
                                   mainPath, path.c_str(), seconds)
                      : formatText("The lock file %s cannot be opened (%s): the watched folder is not processed, tried "
                                   "again every %u s",
                                   path.c_str(), reason.c_str(), seconds);
        writeLog(line.c_str(), kLogError);
        folderLockRefusalSaid = true;
    }
    return false;
}

void SyncService::pauseBeforeCycle() {
    if (metricsFile[0] == '\0') return platform::sleepMs(syncTimer);
    uint32_t left = syncTimer;
    do {
        uint32_t sinceWrite = clock_() - lastMetricsMs;
        uint32_t untilDue = sinceWrite >= kMetricsPeriodMs ? 0 : kMetricsPeriodMs - sinceWrite;
        uint32_t slice = std::min(left, untilDue);
        platform::sleepMs(slice);
        left -= slice;
        writeMetricsWhenDue();
    } while (left > 0);
}

void SyncService::runCycle() {
    // A stop is seen before each step: what has not begun stays as it is.
    if (stopRequested()) return;
    // While the database is away the markers wait, untouched, for the next attempt.
    if (!connectRetry.attemptDue(clock_())) return;
    auto began = std::chrono::steady_clock::now();
    scanMarkerFiles();
    size_t listed = fileList.size();
    size_t waiting = 0;
    bool worked = processListedMarkers(waiting);
    ++cycles;
    lastListed = listed;
    lastWaiting = waiting;
    lastCycleSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
    lastCycleEnd = unixTimeNow();
    if (worked) writeMetrics();
}

bool SyncService::processListedMarkers(size_t& waiting) {
    settlePausedMarkers();
    size_t unheld = fileList.size();
    holdWaitingMarkers();
    waiting = unheld - fileList.size();
    if (fileList.empty() || stopRequested()) {
        fileList.clear();
        closeIdleDatabase();
        return false;
    }
    CycleSummary summary;
    if (!openDatabase()) {
        // Nothing is deleted; the next cycle lists every file afresh, once.
        summary = CycleSummary{0, 0, 0, fileList.size(), false};
        fileList.clear();
        waiting += summary.waiting;
        reportCycle(summary);
        return true;
    }
    markerDone.assign(fileList.size(), 0);
    connectionLost = false;
    // A batch's commit falls due while the cycle's thread waits for queries: with group
    // commit the queries run on a worker thread even when there is one.
    if (queryWorkers > 1 || batchLimit > 1) processMarkersConcurrently(summary);
    else processMarkersInOrder(summary);
    connectionUsedMs = clock_();
    // A connection that failed is not used again: the next attempt connects afresh.
    if (odbcKeepSeconds == 0 || connectionLost) closeDatabase();
    if (connectionLost) {
        // The line that begins this outage is the update's own; the attempts to come are spaced.
        connectRetry.failed(clock_());
        summary.databaseReachable = false;
    }
    deleteMarkerFiles();
    waiting += summary.waiting;
    reportCycle(summary);
    return true;
}

void SyncService::processMarkersInOrder(CycleSummary& summary) {
    for (size_t position = 0; position < fileList.size() && !cycleCutShort(); ++position) {
        MarkerQueries found;
        bool ready = queryMarker(fileList[position], found);
        settleQueried(position, ready, found, summary);
        if (batchDue()) commitPending(summary);
    }
    closeBatch(summary);
}

void SyncService::settleQueried(size_t position, bool ready, const MarkerQueries& found, CycleSummary& summary) {
    // After a lost connection the markers still coming wait, untouched, with the rest.
    if (found.waits || connectionLost) finishMarker(position, kMarkerWaits, summary);
    else if (!ready) finishMarker(position, 0, summary, found.rejected);
    else if (batchLimit > 1) updateInBatch(position, found, summary);
    else finishMarker(position, updateMarker(found), summary);
}

void SyncService::finishMarker(size_t position, int result, CycleSummary& summary, bool rejected) {
    if (result == kMarkerWaits) {
        ++summary.waiting;
        return;
    }
    bool ran = result == 1 || result == kMarkerNoRow;
    bool done = ran || writeErrorMarker(position);
    markerDone.at(position) = done;
    ++(result == 1 ? summary.updated : result == kMarkerNoRow ? summary.noRow : summary.failed);
    MarkerOutcome outcome = result == 1             ? MarkerOutcome::kUpdated
                            : result == kMarkerNoRow ? MarkerOutcome::kNoRow
                            : !done                  ? MarkerOutcome::kKept
                            : rejected               ? MarkerOutcome::kRejected
                                                     : MarkerOutcome::kFailed;
    ++markerCounts[static_cast<size_t>(outcome)];
}

void SyncService::scanMarkerFiles() {
    std::string folder = mainPath;
    std::vector<platform::FolderEntry> entries;
    std::string reason;
    // A folder that cannot be listed (a mapped drive a service does not see, a path
    // gone) is named once, and again when the reason changes or it can be listed again.
    if (!platform::listFolder(folder, "*.msg", entries, reason)) {
        if (reason != listingFailure)
            writeLog(formatText("Main Path %s cannot be listed: %s", folder.c_str(), reason.c_str()).c_str(), kLogError);
        listingFailure = reason;
        return;
    }
    if (!listingFailure.empty()) {
        writeLog(formatText("Main Path %s can be listed again", folder.c_str()).c_str(), kLogError);
        listingFailure.clear();
    }
    for (const platform::FolderEntry& entry : entries) {
        if (entry.isDirectory || entry.name == "." || entry.name == "..") continue;
        fileList.push_back(folder + platform::kPathSeparator + entry.name);
    }
}

bool SyncService::openDatabase() {
    if (connection.isConnected()) return true;
    if (!connection.connect(odbcDsn, odbcId, odbcPw)) {
        std::string line = connectRetry.failed(clock_());
        if (line.empty()) return false;
        writeLog(line.c_str(), kLogSql);
        // The SQL log keeps its line as it was; why is in the Error log.
        logDatabaseReason("Can't connect ODBC to " + std::string(odbcDsn), connection.connectFailure());
        return false;
    }
    std::string back = connectRetry.succeeded();
    if (!back.empty()) writeLog(back.c_str(), kLogSql);
    connection.setAutoCommit(commitBatch <= 1);
    batchLimit = connection.isAutoCommit() ? 1 : commitBatch;
    writeLog("Connect ODBC succeed", kLogSql);
    if (batchLimit != commitBatch && !noTransactionsLogged) {
        writeLog(formatText("Commit Batch %lu: the data source has no transactions, each update is committed alone",
                            static_cast<unsigned long>(commitBatch))
                     .c_str(),
                 kLogSql);
        noTransactionsLogged = true;
    }
    return true;
}

void SyncService::closeIdleDatabase() {
    if (!connection.isConnected()) return;
    if (static_cast<uint32_t>(clock_() - connectionUsedMs) / 1000 < odbcKeepSeconds) return;
    closeDatabase();
}

void SyncService::closeDatabase() {
    if (!connection.isConnected()) return;
    connection.disconnect();
    writeLog("Close ODBC", kLogSql);
}

void SyncService::deleteMarkerFiles() {
    // Failed files too: they survive only as their empty copies in the error folder.
    // A failed file whose copy could not be made is kept instead, and a file that waits
    // is left untouched.
    for (size_t position = 0; position < fileList.size(); ++position) {
        if (position >= markerDone.size() || !markerDone[position]) continue;
        bool logged = false;
        if (!deleteMarker(fileList[position], logged)) pausedMarkers[fileList[position]].deleteLogged = logged;
    }
    fileList.clear();
    markerDone.clear();
}

bool SyncService::deleteMarker(const std::string& path, bool& logged) {
    std::string reason;
    if (platform::deleteFile(path, reason) || !platform::fileExists(path)) return true;
    if (!logged) {
        logRejected(path, ("could not be deleted: " + reason +
                           "; its row is not updated again, the delete is tried again at spaced intervals")
                              .c_str());
        logged = true;
    }
    pauseMarker(path, false);
    return false;
}

void SyncService::pauseMarker(const std::string& path, bool copyPending) {
    auto found = pausedMarkers.find(path);
    if (found == pausedMarkers.end()) {
        PausedMarker fresh;
        fresh.pacing.setPollingPeriod(syncTimer);
        found = pausedMarkers.emplace(path, fresh).first;
    }
    found->second.copyPending = copyPending;
    found->second.pacing.failed(clock_());
}

void SyncService::settlePausedMarkers() {
    if (pausedMarkers.empty()) return;
    std::map<std::string, PausedMarker> stillPaused;  // those no longer listed are forgotten
    std::vector<std::string> others;
    for (const std::string& path : fileList) {
        auto found = pausedMarkers.find(path);
        if (found == pausedMarkers.end()) {
            others.push_back(path);
            continue;
        }
        PausedMarker& paused = found->second;
        if (paused.pacing.attemptDue(clock_())) {
            if (paused.copyPending && !makeErrorCopy(path)) {
                paused.pacing.failed(clock_());
            } else {
                paused.copyPending = false;
                if (deleteMarker(path, paused.deleteLogged)) continue;
            }
        }
        stillPaused.emplace(path, paused);
    }
    pausedMarkers.swap(stillPaused);
    fileList.swap(others);
}
