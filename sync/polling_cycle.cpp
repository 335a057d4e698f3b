// The service's work: pause, list the marker files, and process them around one
// database connection.
#include "platform/clock.h"
#include "platform/files.h"
#include "sync/SyncService.h"
#include "sync/cycle_summary.h"
#include "sync/text_format.h"

#include <algorithm>

bool SyncService::run() {
    reportSettings();
    if (storedQueryWorkers != queryWorkers)
        writeLog(formatText("Query Workers %lu is outside 1 to %lu: 1 is used",
                            static_cast<unsigned long>(storedQueryWorkers), static_cast<unsigned long>(kMaxQueryWorkers))
                     .c_str(),
                 kLogError);
    // A stop that arrives during the pause does not cancel the cycle after it.
    while (isRunning()) {
        platform::sleepMs(syncTimer);
        runCycle();
    }
    return false;
}

void SyncService::runCycle() {
    // While the database is away the markers wait, untouched, for the next attempt.
    if (!connectRetry.attemptDue(clock_())) return;
    scanMarkerFiles();
    if (fileList.empty()) return;
    CycleSummary summary;
    if (!openDatabase()) {
        // Nothing is deleted; the next cycle lists every file afresh, once.
        summary = CycleSummary{0, 0, fileList.size(), false};
        fileList.clear();
        reportCycle(summary);
        return;
    }
    if (queryWorkers > 1) processMarkersConcurrently(summary);
    else processMarkersInOrder(summary);
    closeDatabase();
    deleteMarkerFiles();
    reportCycle(summary);
}

void SyncService::processMarkersInOrder(CycleSummary& summary) {
    for (size_t position = 0; position < fileList.size(); ++position)
        finishMarker(position, processMarkerFile(position), summary);
}

void SyncService::finishMarker(size_t position, int updated, CycleSummary& summary) {
    if (updated == 0) writeErrorMarker(position);
    ++(updated ? summary.updated : summary.failed);
}

void SyncService::scanMarkerFiles() {
    std::string folder = mainPath;
    for (const platform::FolderEntry& entry : platform::listFolder(folder, "*.msg")) {
        if (entry.isDirectory || entry.name == "." || entry.name == "..") continue;
        fileList.push_back(folder + platform::kPathSeparator + entry.name);
    }
}

bool SyncService::openDatabase() {
    if (connection.isConnected()) return false;
    if (!connection.connect(odbcDsn, odbcId, odbcPw)) {
        std::string line = connectRetry.failed(clock_());
        if (!line.empty()) writeLog(line.c_str(), kLogSql);
        return false;
    }
    connectRetry.succeeded();
    connection.setAutoCommit(true);
    writeLog("Connect ODBC succeed", kLogSql);
    return true;
}

void SyncService::closeDatabase() {
    if (!connection.isConnected()) return;
    connection.disconnect();
    writeLog("Close ODBC", kLogSql);
}

void SyncService::deleteMarkerFiles() {
    // Failed files too: they survive only as their empty copies in the error folder.
    // A failed file whose copy could not be made is kept instead.
    for (const std::string& path : fileList) {
        if (std::find(keptMarkers.begin(), keptMarkers.end(), path) == keptMarkers.end()) platform::deleteFile(path);
    }
    fileList.clear();
    keptMarkers.clear();
}
