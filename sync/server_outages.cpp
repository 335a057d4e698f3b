// Markers whose server is unavailable: they are not sent to it while its outage asks to
// wait, and with "Retry Minutes" they stay in the folder until they have waited that long.
#include "platform/files.h"
#include "sync/SyncService.h"
#include "sync/failure_reasons.h"
#include "sync/text_format.h"

#include <algorithm>

bool SyncService::waitedLongEnough(const std::string& path) const {
    if (retryMinutes == 0) return false;
    uint64_t age = 0;
    // A marker whose time cannot be read has gone or cannot be judged: it does not wait.
    if (!platform::fileAgeSeconds(path, age)) return true;
    return age >= static_cast<uint64_t>(retryMinutes) * 60;
}

void SyncService::holdWaitingMarkers() {
    if (fileList.empty()) return;
    uint32_t now = clock_();
    if (!mappingWatch.holding(now) && !profileWatch.holding(now)) return;
    fileList.erase(std::remove_if(fileList.begin(), fileList.end(),
                                  [this](const std::string& path) { return !waitedLongEnough(path); }),
                   fileList.end());
}

int SyncService::notSent(const std::string& path) {
    // Never failed unasked, unless it has waited its Retry Minutes.
    if (!waitedLongEnough(path)) return kMarkerWaits;
    logWaitedOut(path);
    return 0;
}

int SyncService::transientFailure(const std::string& path, const std::string& line) {
    if (retryMinutes > 0) {
        if (!waitedLongEnough(path)) return kMarkerWaits;
        logWaitedOut(path);
    }
    if (!line.empty()) writeLog(line.c_str(), kLogUAProfile);
    return 0;
}

void SyncService::logWaitedOut(const std::string& path) {
    logRejected(path, formatText("waited %lu minutes for an unavailable server, the marker fails",
                                 static_cast<unsigned long>(retryMinutes))
                          .c_str());
}

void SyncService::logServerLine(const std::string& line) {
    if (!line.empty()) writeLog(line.c_str(), kLogUAProfile);
}

int SyncService::mapThroughWatch(const std::string& path, char* number) {
    ServerWatch::Ask ask = mappingWatch.mayAsk(clock_());
    if (ask == ServerWatch::kNotNow) return notSent(path);
    int code = 0;
    int mapped = 0;
    {
        QueryTimer timer(mappingTimes);
        mapped = MinToMdn(number, &code);
    }
    std::string detail = formatText("(getMappingInfo returns %d: %s)", code, describeQueryResult(code).c_str());
    logServerLine(mappingWatch.answered(ask, code != 0, detail, clock_()));
    if (code == 0) return mapped;
    return transientFailure(path, formatText("MinToMdn() - getMappingInfo returns %d at %s", code, number));
}

int SyncService::modelThroughWatch(const std::string& path, char* mdn, char* model) {
    ServerWatch::Ask ask = profileWatch.mayAsk(clock_());
    if (ask == ServerWatch::kNotNow) return notSent(path);
    int code = 0;
    {
        QueryTimer timer(profileTimes);
        queryModel(mdn, model, &code);
    }
    bool transient = isTransientQueryResult(code);
    std::string detail = formatText("(getUAProfile returns %d: %s)", code, describeQueryResult(code).c_str());
    logServerLine(profileWatch.answered(ask, transient, detail, clock_()));
    if (!transient) return model[0] != '\0';
    // The profile server's failures go to the client's own log, as before.
    return transientFailure(path, std::string());
}
