/*
 * Gates each query to one server under a lock the query threads share, and feeds each answer into
 * the server's ConnectRetry. During an outage mayAsk lets one probe through when an attempt is
 * due. That probe's answer either ends the outage or counts as a failed attempt. Failures of
 * queries sent before the outage began are ignored.
 */
#include "sync/server_watch.h"

bool isTransientQueryResult(int code) {
    // The exchange's own failures: lookup, socket, connect, send and receive (-11 to -17).
    if (code <= -11 && code >= -17) return true;
    return code == 401 || code == 403 || (code >= 500 && code <= 599);
}

void ServerWatch::setUp(const std::string& label, uint32_t pollingMs) {
    std::lock_guard<std::mutex> hold(mutex_);
    label_ = label;
    retry_ = ConnectRetry(label + " is unavailable", label + " is back");
    retry_.setPollingPeriod(pollingMs);
    probing_ = false;
}

ServerWatch::Ask ServerWatch::mayAsk(uint32_t nowMs) {
    std::lock_guard<std::mutex> hold(mutex_);
    if (!retry_.inOutage()) return kAsk;
    // probing_ stops a second thread from probing while the first probe is still out; its markers
    // are not sent.
    if (probing_ || !retry_.attemptDue(nowMs)) return kNotNow;
    probing_ = true;
    return kProbe;
}

bool ServerWatch::holding(uint32_t nowMs) {
    std::lock_guard<std::mutex> hold(mutex_);
    return retry_.inOutage() && (probing_ || !retry_.attemptDue(nowMs));
}

std::string ServerWatch::answered(Ask ask, bool transientFailure, const std::string& detail, uint32_t nowMs) {
    std::lock_guard<std::mutex> hold(mutex_);
    if (ask == kProbe) probing_ = false;
    // Any answer that is not transient, a probe's or an ordinary query's, goes to succeeded().
    if (!transientFailure) return retry_.succeeded();
    // A query sent before the outage began counts neither as an attempt nor as news.
    if (retry_.inOutage() && ask != kProbe) return std::string();
    return retry_.failed(nowMs, detail);
}

bool ServerWatch::inOutage() {
    std::lock_guard<std::mutex> hold(mutex_);
    return retry_.inOutage();
}

uint64_t ServerWatch::outages() {
    std::lock_guard<std::mutex> hold(mutex_);
    return retry_.outages();
}
