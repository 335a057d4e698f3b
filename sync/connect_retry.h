// How the cycle meets a database that cannot be reached: the first failed connect is
// logged at once, later ones at most once a minute with their number, and the attempts
// are spaced out, doubling from the polling period up to 10 s, until one succeeds.
#pragma once
#include <cstdint>
#include <string>

class ConnectRetry {
public:
    static constexpr uint32_t kLinePeriodMs = 60000;
    static constexpr uint32_t kLongestWaitMs = 10000;

    // Keeps the state of an outage in progress.
    void setPollingPeriod(uint32_t milliseconds) { pollingMs_ = milliseconds; }

    // False while an outage asks to wait longer before the next attempt (times are
    // readings of a wrapping millisecond tick).
    bool attemptDue(uint32_t nowMs) const;
    // A failed attempt that ended at `nowMs`: the line to log, or empty when this one
    // is only counted.
    std::string failed(uint32_t nowMs);
    // A connect succeeded: the outage, if any, is over.
    void succeeded() { outage_ = false; }

    bool inOutage() const { return outage_; }
    uint32_t waitMs() const { return waitMs_; }

private:
    uint32_t pollingMs_ = 10;
    bool outage_ = false;
    uint32_t waitMs_ = 0;         // from the last attempt to the next
    uint32_t lastAttemptMs_ = 0;
    uint32_t lastLineMs_ = 0;
    uint32_t unlogged_ = 0;       // failed attempts since the last line
};
