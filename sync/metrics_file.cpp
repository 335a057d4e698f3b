// The metrics file: what the service has done so far, put in place whole for the
// monitoring agent that reads it.
#include "platform/files.h"
#include "sync/SyncService.h"
#include "sync/text_format.h"
#include "uasync_version.h"

MetricsSnapshot SyncService::metricsSnapshot() {
    MetricsSnapshot m;
    for (size_t o = 0; o < kMarkerOutcomes; ++o) m.markers[o] = markerCounts[o];
    m.waiting = lastListed;
    m.waitingOutage = lastWaiting;
    m.cycles = cycles;
    m.lastCycleSeconds = lastCycleSeconds;
    m.lastCycleEnd = lastCycleEnd;
    m.peers[0] = PeerMetrics{"mapping", !mappingWatch.inOutage(), mappingWatch.outages(), mappingTimes.counts()};
    m.peers[1] = PeerMetrics{"profile", !profileWatch.inOutage(), profileWatch.outages(), profileTimes.counts()};
    m.peers[2] = PeerMetrics{"database", !connectRetry.inOutage(), connectRetry.outages(), databaseTimes.counts()};
    m.pollingMs = syncTimer;
    m.queryWorkers = queryWorkers;
    m.retryMinutes = retryMinutes;
    m.commitBatch = commitBatch;
    m.version = UASYNC_VERSION;
    m.startTime = startTime;
    return m;
}

void SyncService::writeMetrics() {
    if (metricsFile[0] == '\0') return;
    lastMetricsMs = clock_();
    std::string reason;
    if (platform::replaceFile(metricsFile, renderMetrics(metricsSnapshot()), reason)) {
        metricsFailureLogged = false;
        return;
    }
    // The work goes on; the file is tried again at the next write.
    if (metricsFailureLogged) return;
    metricsFailureLogged = true;
    writeLog(formatText("Metrics file %s cannot be written (%s); it is tried again at each write", metricsFile,
                        reason.c_str())
                 .c_str(),
             kLogError);
}

void SyncService::writeMetricsWhenDue() {
    if (metricsFile[0] != '\0' && static_cast<uint32_t>(clock_() - lastMetricsMs) >= kMetricsPeriodMs) writeMetrics();
}
