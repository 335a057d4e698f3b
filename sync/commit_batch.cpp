// Group commit: with "Commit Batch" above 1 the updates of a cycle gather in one
// transaction, committed after that many updates, after kCommitBatchMs, and at the end
// of the cycle's markers. A marker is logged, counted and deleted only once the commit
// that holds its update has succeeded, so a crash before it leaves the marker in the
// folder for the next start (its update is idempotent).
#include "db/CSQLException.h"
#include "platform/clock.h"
#include "sync/SyncService.h"
#include "sync/text_format.h"

#include <memory>

void SyncService::updateInBatch(size_t position, const MarkerQueries& found, CycleSummary& summary) {
    int result = executeUpdate(found);
    if (result == 1 || result == kMarkerNoRow) {
        if (pendingUpdates.empty()) batchStartedMs = platform::tickMs();
        pendingUpdates.push_back(PendingUpdate{position, found, result});
        if (pendingUpdates.size() >= batchLimit) commitPending(summary);
        return;
    }
    if (result == kMarkerWaits) {
        abandonBatch(summary);
        finishMarker(position, kMarkerWaits, summary);
        return;
    }
    // Its own failure, logged and copied as ever; its neighbours must not share it.
    finishMarker(position, 0, summary);
    redoBatchAlone(summary);
}

void SyncService::commitPending(CycleSummary& summary) {
    if (pendingUpdates.empty()) return;
    std::vector<PendingUpdate> batch;
    batch.swap(pendingUpdates);
    try {
        connection.commit();
    } catch (CSQLException* e) {
        std::unique_ptr<CSQLException> failure(e);
        writeLog(formatText("DB commit failed (SQLSTATE %s), the cycle ends and the %lu markers of its batch wait",
                            failure->state.c_str(), static_cast<unsigned long>(batch.size()))
                     .c_str(),
                 kLogSql);
        logDatabaseReason("DB commit failed", *failure);
        pendingUpdates.swap(batch);
        abandonBatch(summary);
        return;
    }
    for (const PendingUpdate& done : batch) {
        logUpdated(done.found, done.result);
        finishMarker(done.position, done.result, summary);
    }
}

void SyncService::abandonBatch(CycleSummary& summary) {
    connectionLost = true;
    // A connection that still answers must not keep the transaction (nor its locks) open.
    try {
        connection.rollback();
    } catch (CSQLException* e) {
        delete e;
    }
    for (const PendingUpdate& waiting : pendingUpdates) finishMarker(waiting.position, kMarkerWaits, summary);
    pendingUpdates.clear();
}

void SyncService::redoBatchAlone(CycleSummary& summary) {
    // The statements that succeeded may be gone with the failed one (PostgreSQL aborts
    // the whole transaction) or still open: a rollback makes it the same for every
    // driver, and each is then done again in a transaction of its own.
    std::vector<PendingUpdate> batch;
    batch.swap(pendingUpdates);
    for (size_t i = 0;; ++i) {
        // Also after a statement of the redo fails, so that the next begins afresh.
        if (!connectionLost) {
            try {
                connection.rollback();
            } catch (CSQLException* e) {
                std::unique_ptr<CSQLException> failure(e);
                writeLog(formatText("DB rollback failed (SQLSTATE %s), the cycle ends and its markers wait",
                                    failure->state.c_str())
                             .c_str(),
                         kLogSql);
                logDatabaseReason("DB rollback failed", *failure);
                connectionLost = true;
            }
        }
        for (; i < batch.size() && connectionLost; ++i) finishMarker(batch[i].position, kMarkerWaits, summary);
        if (i >= batch.size()) break;
        int result = executeUpdate(batch[i].found);
        if (result == 1 || result == kMarkerNoRow) {
            batch[i].result = result;
            pendingUpdates.push_back(batch[i]);
            commitPending(summary);
            continue;
        }
        finishMarker(batch[i].position, result, summary);
    }
}

bool SyncService::batchDue() const { return !pendingUpdates.empty() && batchMsLeft() == 0; }

uint32_t SyncService::batchMsLeft() const {
    uint32_t age = platform::tickMs() - batchStartedMs;
    return age >= kCommitBatchMs ? 0 : kCommitBatchMs - age;
}

void SyncService::closeBatch(CycleSummary& summary) {
    if (pendingUpdates.empty()) return;
    if (connectionLost) abandonBatch(summary);
    else commitPending(summary);
}
