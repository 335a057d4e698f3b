// What the service has done since it started, for a monitoring system: the counts and
// times below, written as a text file in the Prometheus exposition format (0.0.4) that
// the exporters' textfile collectors pick up, so the service needs no socket of its own.
#pragma once
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>

// How one marker ended: its row updated; failed, with its error copy made; kept in the
// folder, its error copy not made; rejected for its name, with its error copy made; its
// update found no row (no error copy).
enum class MarkerOutcome { kUpdated, kFailed, kKept, kRejected, kNoRow };
constexpr size_t kMarkerOutcomes = 5;

// The times of the queries to one server (or to the database), in histogram buckets
// from 1 ms to 5 s. Filled from the threads that run the queries.
class QueryTimes {
public:
    static constexpr size_t kBounds = 12;
    static const double kBoundSeconds[kBounds];

    struct Counts {
        uint64_t inBucket[kBounds + 1] = {0};  // not cumulative; the last is above 5 s
        uint64_t count = 0;
        double sumSeconds = 0;
    };

    void add(double seconds);
    Counts counts() const;

private:
    mutable std::mutex mutex_;
    Counts counts_;
};

// Adds the time from its making to its end (however the scope is left) to `times`.
class QueryTimer {
public:
    explicit QueryTimer(QueryTimes& times) : times_(times), began_(std::chrono::steady_clock::now()) {}
    ~QueryTimer() {
        times_.add(std::chrono::duration<double>(std::chrono::steady_clock::now() - began_).count());
    }
    QueryTimer(const QueryTimer&) = delete;
    QueryTimer& operator=(const QueryTimer&) = delete;

private:
    QueryTimes& times_;
    std::chrono::steady_clock::time_point began_;
};

// One peer of the service: the mapping server, the profile server or the database.
struct PeerMetrics {
    const char* name;
    bool up;
    uint64_t outages;
    QueryTimes::Counts times;
};

// Everything the file tells, taken at the moment it is written.
struct MetricsSnapshot {
    uint64_t markers[kMarkerOutcomes] = {0};  // by MarkerOutcome
    uint64_t waiting = 0;
    uint64_t waitingOutage = 0;
    uint64_t cycles = 0;
    double lastCycleSeconds = 0;
    double lastCycleEnd = 0;  // Unix time; 0 before the first cycle
    PeerMetrics peers[3] = {};
    uint32_t pollingMs = 0;
    uint32_t queryWorkers = 0;
    uint32_t retryMinutes = 0;
    uint32_t commitBatch = 0;
    std::string version;
    double startTime = 0;  // Unix time
};

// The file's text: HELP and TYPE lines, then the samples, every line ended by "\n".
std::string renderMetrics(const MetricsSnapshot& m);

// Seconds since 1970 by the system's calendar clock, as Prometheus times are given.
double unixTimeNow();
