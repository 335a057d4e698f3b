// One marker file: its name taken apart, its number mapped, the handset model fetched,
// and one update executed.
#include "db/CSQLException.h"
#include "db/CSQLStatement.h"
#include "platform/files.h"
#include "profile_client/text_fit.h"
#include "profile_client/ua_profile.h"
#include "sync/SyncService.h"
#include "sync/failure_reasons.h"
#include "sync/marker_name.h"
#include "sync/text_format.h"

#include <cstring>
#include <memory>

namespace {

const char* firstNonIdentifier(const MarkerName& name) {
    if (!isPlainIdentifier(name.table)) return "table";
    if (!isPlainIdentifier(name.keyColumn)) return "key column";
    if (!isPlainIdentifier(name.mdnColumn)) return "mdn column";
    if (!isPlainIdentifier(name.modelColumn)) return "model column";
    return nullptr;
}

// The profile record is several megabytes. Left uncleared and kept for the next query
// (getUAProfile sets what it fills), it costs only the pages its answers touch; one per
// thread, as a query writes into it.
UAProfileInfo* profileRecordOfThisThread() {
    thread_local std::unique_ptr<UAProfileInfo> record(new UAProfileInfo);
    return record.get();
}

}  // namespace

void SyncService::logRejected(const std::string& path, const char* reason) {
    writeLog(formatText("%s : %s", markerFileName(path, platform::kPathSeparator).c_str(), reason).c_str(), kLogError);
}

int SyncService::processMarkerFile(size_t position) {
    MarkerQueries found;
    if (!queryMarker(fileList.at(position), found)) return found.waits ? kMarkerWaits : 0;
    return updateMarker(found);
}

bool SyncService::queryMarker(const std::string& path, MarkerQueries& found) {
    MarkerName& name = found.name;
    found.path = path;
    found.fileName = markerFileName(path, platform::kPathSeparator);
    // Until the name has passed its checks, a failure is the name's.
    found.rejected = true;
    if (!parseMarkerTitle(markerTitle(path, platform::kPathSeparator), name)) return false;
    if (const char* field = firstNonIdentifier(name)) {
        logRejected(path, formatText("rejected, the %s is not a plain identifier", field).c_str());
        return false;
    }
    found.normalized = normalizeMin(name.min);
    char* number = found.mdn;
    if (!copy_fits(number, kNumberField, found.normalized.c_str(), found.normalized.size())) {
        logRejected(path, "rejected, the number is longer than 15 characters");
        return false;
    }
    if (!isRequestSafeNumber(number)) {
        logRejected(path, "rejected, the number holds characters that cannot be sent in a request");
        return false;
    }
    found.rejected = false;
    int mapped = mapThroughWatch(path, number);
    // A stop after the mapping leaves the marker as it was: nothing of it is written yet.
    found.waits = mapped == kMarkerWaits || (mapped == 1 && stopRequested());
    if (mapped != 1 || found.waits) return false;
    if (!isRequestSafeNumber(number)) {
        logRejected(path, "rejected, the mapped MDN holds characters that cannot be sent in a request");
        return false;
    }
    int modelled = modelThroughWatch(path, number, found.model);
    found.waits = modelled == kMarkerWaits;
    return modelled == 1;
}

int SyncService::updateMarker(const MarkerQueries& found) {
    int result = executeUpdate(found);
    if (result == 1 || result == kMarkerNoRow) logUpdated(found, result);
    return result;
}

int SyncService::executeUpdate(const MarkerQueries& found) {
    bool touched = false;
    // The statement's shape comes from the marker name alone (its identifiers are
    // checked); the number and the two answers of the servers are bound as data.
    const MarkerName& name = found.name;
    const char* normalized = found.normalized.c_str();
    try {
        CSQLUpdate update(name.table.c_str());
        update.addWhereParameter(name.keyColumn.c_str(), name.min.c_str());
        update.addParameter(name.mdnColumn.c_str(), found.mdn);
        update.addParameter(name.modelColumn.c_str(), found.model);
        QueryTimer timer(databaseTimes);
        touched = connection.executePrepared(update.getSQL().c_str(), update.getParameters());
    } catch (CSQLException* e) {
        std::unique_ptr<CSQLException> failure(e);
        if (isConnectionFailure(*failure)) {
            // Not the marker's fault: it waits, with the rest of the cycle, for the database.
            connectionLost = true;
            writeLog(formatText("%s : DB connection failed (SQLSTATE %s), the cycle ends and its markers wait",
                                normalized, failure->state.c_str())
                         .c_str(),
                     kLogSql);
            logDatabaseReason(found.fileName + " : DB connection failed", *failure);
            return kMarkerWaits;
        }
        writeLog(formatText("%s : DB Update Failed", normalized).c_str(), kLogSql);
        // The line above is the one operators' tools know; why is in the Error log.
        logDatabaseReason(found.fileName + " : DB Update Failed", *failure);
        return 0;
    }
    return touched ? 1 : kMarkerNoRow;
}

void SyncService::logDatabaseReason(const std::string& what, const CSQLException& failure) {
    writeLog((what + ": " + describeDatabaseFailure(failure, odbcPw)).c_str(), kLogError);
}

void SyncService::logUpdated(const MarkerQueries& found, int result) {
    writeLog(formatText("%s : DB Updated... %s, %s", found.normalized.c_str(), found.mdn, found.model).c_str(), kLogSql);
    if (result != kMarkerNoRow) return;
    // The statement ran and is logged as such; that it changed nothing is said apart.
    const MarkerName& name = found.name;
    logRejected(found.path, formatText("no row had %s = '%s' in %s, nothing was updated", name.keyColumn.c_str(),
                                       name.min.c_str(), name.table.c_str())
                                .c_str());
}

void SyncService::queryModel(char* mdn, char* model, int* code) {
    UAProfileInfo* info = profileRecordOfThisThread();
    char id[sizeof uaProfileId], pw[sizeof uaProfilePw];
    accountCopy(id, pw);
    int result = getUAProfile(id, pw, mdn, "mdn", info);
    if (code) *code = result;
    if (result != 0) return;
    const char* text = getModel(info);
    if (!copy_fits(model, kModelField, text, std::strlen(text)))
        writeLog(formatText("%s : model longer than 31 characters: %s", mdn, text).c_str(), kLogError);
}

void SyncService::accountCopy(char (&id)[16], char (&pw)[16]) const {
    std::memcpy(id, uaProfileId, sizeof id);
    std::memcpy(pw, uaProfilePw, sizeof pw);
}

std::string SyncService::errorFolder() const { return std::string(logPath) + platform::kPathSeparator + "ErrorData"; }

bool SyncService::writeErrorMarker(size_t position) {
    const std::string& path = fileList.at(position);
    if (makeErrorCopy(path)) return true;
    // Without its copy the marker would vanish without trace: it stays where it is, and
    // only the copy and the delete are tried again, at spaced intervals.
    logRejected(path, "the error copy could not be made, the marker is kept");
    logRejected(path, ("the error copy " + errorCopyPath(path) + " failed: " + lastCopyFailure).c_str());
    pauseMarker(path, true);
    return false;
}

std::string SyncService::errorCopyPath(const std::string& path) const {
    return errorFolder() + platform::kPathSeparator + markerTitle(path, platform::kPathSeparator) + ".msg";
}

bool SyncService::makeErrorCopy(const std::string& path) {
    // A folder that cannot be made shows as the copy's own failure.
    platform::createFolders(errorFolder());
    return platform::createEmptyFile(errorCopyPath(path), lastCopyFailure);
}
