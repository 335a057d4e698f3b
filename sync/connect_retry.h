// How the service meets something it cannot reach (the database, a server, a file it
// cannot remove): the first failure is logged at once, later ones at most once a minute
// with their number, the attempts are spaced out, doubling from the polling period up
// to 10 s, and the first success ends it (with a line of its own where one is wanted).
#pragma once
#include <cstdint>
#include <string>
#include <utility>

class ConnectRetry {
public:
    static constexpr uint32_t kLinePeriodMs = 60000;
    static constexpr uint32_t kLongestWaitMs = 10000;

    // `failing` begins the first line of an outage and the lines while it lasts;
    // `back`, when not empty, begins the line of its end, which counts the failed attempts.
    explicit ConnectRetry(std::string failing = "Can't connect ODBC", std::string back = std::string())
        : failing_(std::move(failing)), back_(std::move(back)) {}

    // Keeps the state of an outage in progress.
    void setPollingPeriod(uint32_t milliseconds) { pollingMs_ = milliseconds; }

    // False while an outage asks to wait longer before the next attempt (times are
    // readings of a wrapping millisecond tick).
    bool attemptDue(uint32_t nowMs) const;
    // A failed attempt that ended at `nowMs`: the line to log, or empty when this one
    // is only counted. `detail` follows the text of the line that begins an outage.
    std::string failed(uint32_t nowMs, const std::string& detail = std::string());
    // An attempt succeeded: the outage, if any, is over. The line to log, or empty.
    std::string succeeded();

    bool inOutage() const { return outage_; }
    // Outages begun since this object was made.
    uint64_t outages() const { return outages_; }
    uint32_t waitMs() const { return waitMs_; }

private:
    std::string failing_;
    std::string back_;
    uint32_t pollingMs_ = 10;
    bool outage_ = false;
    uint32_t waitMs_ = 0;         // from the last attempt to the next
    uint32_t lastAttemptMs_ = 0;
    uint32_t lastLineMs_ = 0;
    uint32_t unlogged_ = 0;       // failed attempts since the last line
    uint32_t attempts_ = 0;       // failed attempts of the outage in all
    uint64_t outages_ = 0;
};
