// One server (host and port) as the markers' queries find it. While it is unavailable
// its markers are not sent to it: one query at a time is let through at the spaced
// intervals of ConnectRetry, and the first that is answered ends the outage. Shared by
// the threads that run queries.
#pragma once
#include "sync/connect_retry.h"

#include <cstdint>
#include <mutex>
#include <string>

// Whether a query's result says nothing about the marker: no answer, a refused, reset
// or timed-out connection, a server error (5xx), or an account the server refuses (401,
// 403), which would fail every marker alike. 0 and every other result are not.
bool isTransientQueryResult(int code);

class ServerWatch {
public:
    enum Ask { kNotNow, kAsk, kProbe };

    // `label` names the server in the lines, as "Mapping server 127.0.0.1:84".
    void setUp(const std::string& label, uint32_t pollingMs);
    const std::string& label() const { return label_; }

    // Whether a query may go to the server now. kProbe is the one attempt of an outage
    // that is due; kNotNow leaves the marker unsent.
    Ask mayAsk(uint32_t nowMs);
    // True while an outage has no attempt due (or one under way): a query now would not be sent.
    bool holding(uint32_t nowMs);
    // The result of a query that mayAsk let through: the line to log, or empty.
    // `detail` says what the failure was (for the line that begins an outage).
    std::string answered(Ask ask, bool transientFailure, const std::string& detail, uint32_t nowMs);

    // For the metrics: whether the server is in an outage, and how many began.
    bool inOutage();
    uint64_t outages();

private:
    std::mutex mutex_;
    std::string label_;
    ConnectRetry retry_;
    bool probing_ = false;  // the one attempt of the outage is under way
};
