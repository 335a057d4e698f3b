// One marker file: its name taken apart, its number mapped, the handset model fetched,
// and one update executed.
#include "db/CSQLException.h"
#include "db/CSQLStatement.h"
#include "platform/files.h"
#include "profile_client/text_fit.h"
#include "profile_client/ua_profile.h"
#include "sync/SyncService.h"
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
    const std::string& path = fileList.at(position);
    MarkerName name;
    if (!parseMarkerTitle(markerTitle(path, platform::kPathSeparator), name)) return 0;
    if (const char* field = firstNonIdentifier(name)) {
        logRejected(path, formatText("rejected, the %s is not a plain identifier", field).c_str());
        return 0;
    }
    std::string normalized = normalizeMin(name.min);
    char number[kNumberField] = {0};
    if (!copy_fits(number, normalized.c_str())) {
        logRejected(path, "rejected, the number is longer than 15 characters");
        return 0;
    }
    if (!isRequestSafeNumber(number)) {
        logRejected(path, "rejected, the number holds characters that cannot be sent in a request");
        return 0;
    }
    if (MinToMdn(number) == 0) return 0;
    if (!isRequestSafeNumber(number)) {
        logRejected(path, "rejected, the mapped MDN holds characters that cannot be sent in a request");
        return 0;
    }
    char model[kModelField] = {0};
    queryModel(number, model);
    if (model[0] == '\0') return 0;
    return updateRow(name, normalized.c_str(), number, model);
}

int SyncService::updateRow(const MarkerName& name, const char* normalized, const char* mdn, const char* model) {
    // The statement's shape comes from the marker name alone (its identifiers are
    // checked); the number and the two answers of the servers are bound as data.
    try {
        CSQLUpdate update(name.table.c_str());
        update.addWhereParameter(name.keyColumn.c_str(), name.min.c_str());
        update.addParameter(name.mdnColumn.c_str(), mdn);
        update.addParameter(name.modelColumn.c_str(), model);
        connection.executePrepared(update.getSQL().c_str(), update.getParameters());
    } catch (CSQLException* e) {
        delete e;
        writeLog(formatText("%s : DB Update Failed", normalized).c_str(), kLogSql);
        return 0;
    }
    writeLog(formatText("%s : DB Updated... %s, %s", normalized, mdn, model).c_str(), kLogSql);
    return 1;
}

void SyncService::queryModel(char* mdn, char* model) {
    UAProfileInfo* info = profileRecordOfThisThread();
    if (getUAProfile(uaProfileId, uaProfilePw, mdn, "mdn", info) != 0) return;
    const char* text = getModel(info);
    if (!copy_fits(model, kModelField, text, std::strlen(text)))
        writeLog(formatText("%s : model longer than 31 characters: %s", mdn, text).c_str(), kLogError);
}

std::string SyncService::errorFolder() const { return std::string(logPath) + platform::kPathSeparator + "ErrorData"; }

bool SyncService::writeErrorMarker(size_t position) {
    const std::string& path = fileList.at(position);
    std::string folder = errorFolder();
    std::string copy = folder + platform::kPathSeparator + markerTitle(path, platform::kPathSeparator) + ".msg";
    if (platform::createFolders(folder) && platform::createEmptyFile(copy)) return true;
    // Without its copy the marker would vanish without trace: it stays where it is, for
    // the next cycle to try again.
    keptMarkers.push_back(path);
    logRejected(path, "the error copy could not be made, the marker is kept");
    return false;
}
