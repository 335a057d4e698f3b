/*
 * Decides when the next attempt at an unreachable peer is due and which line, if any, to log. The
 * first failure opens an outage and sets the wait from the polling period. Each later failure
 * doubles the wait up to kLongestWaitMs and is only counted until a minute has passed since the
 * last line. succeeded closes the outage.
 */
#include "sync/connect_retry.h"

#include <algorithm>

bool ConnectRetry::attemptDue(uint32_t nowMs) const {
    // The unsigned subtraction keeps the age right across a wrap of the tick: a reading of 5 after
    // 4294967290 gives an age of 11.
    return !outage_ || static_cast<uint32_t>(nowMs - lastAttemptMs_) >= waitMs_;
}

std::string ConnectRetry::failed(uint32_t nowMs, const std::string& detail) {
    lastAttemptMs_ = nowMs;
    ++attempts_;
    if (!outage_) {
        outage_ = true;
        ++outages_;
        // The count restarts here, so the line from succeeded covers only this outage's failures.
        attempts_ = 1;
        // A period of 0 still doubles, from one millisecond.
        waitMs_ = std::min(std::max<uint32_t>(pollingMs_, 1), kLongestWaitMs);
        lastLineMs_ = nowMs;
        unlogged_ = 0;
        return detail.empty() ? failing_ : failing_ + " " + detail;
    }
    waitMs_ = std::min(waitMs_ * 2, kLongestWaitMs);
    ++unlogged_;
    if (static_cast<uint32_t>(nowMs - lastLineMs_) < kLinePeriodMs) return std::string();
    std::string line = failing_ + " (" + std::to_string(unlogged_) +
                       (unlogged_ == 1 ? " attempt" : " attempts") + " since the last line)";
    lastLineMs_ = nowMs;
    unlogged_ = 0;
    return line;
}

std::string ConnectRetry::succeeded() {
    if (!outage_) return std::string();
    outage_ = false;
    if (back_.empty()) return std::string();
    return back_ + " after " + std::to_string(attempts_) + (attempts_ == 1 ? " failed attempt" : " failed attempts");
}
