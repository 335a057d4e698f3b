/*
 * Keeps per-server histograms of query times and renders a snapshot of the service's counters in
 * the Prometheus text format. QueryTimes::add finds the bucket before taking the lock. counts()
 * returns a copy taken under the same mutex, so a render sees the count, sum and buckets from one
 * moment. renderMetrics writes the HELP and TYPE lines of each family, then its samples, in a
 * fixed order.
 */
#include "sync/metrics.h"

#include "sync/text_format.h"

#include <chrono>

// Upper bounds in seconds, ascending; index kBounds of inBucket counts the times above the last
// bound.
const double QueryTimes::kBoundSeconds[QueryTimes::kBounds] = {0.001, 0.0025, 0.005, 0.01, 0.025, 0.05,
                                                               0.1,   0.25,   0.5,   1,    2.5,   5};

void QueryTimes::add(double seconds) {
    size_t bucket = 0;
    while (bucket < kBounds && seconds > kBoundSeconds[bucket]) ++bucket;
    std::lock_guard<std::mutex> hold(mutex_);
    ++counts_.inBucket[bucket];
    ++counts_.count;
    counts_.sumSeconds += seconds;
}

QueryTimes::Counts QueryTimes::counts() const {
    std::lock_guard<std::mutex> hold(mutex_);
    return counts_;
}

double unixTimeNow() {
    using namespace std::chrono;
    // Seconds since the Unix epoch, with the fraction kept in the double.
    return duration_cast<duration<double>>(system_clock::now().time_since_epoch()).count();
}

namespace {

const char* const kOutcomes[kMarkerOutcomes] = {"updated", "failed", "kept", "rejected", "no_row"};

void header(std::string& text, const char* name, const char* type, const char* help) {
    text += formatText("# HELP %s %s\n# TYPE %s %s\n", name, help, name, type);
}

std::string count(uint64_t value) { return formatText("%llu", static_cast<unsigned long long>(value)); }

// Times to the millisecond, durations to the microsecond: more than the clocks give.
std::string seconds(double value, int decimals) { return formatText("%.*f", decimals, value); }

// Milliseconds as seconds, without trailing zeros: 10 as "0.01", 60000 as "60".
std::string exactSeconds(uint32_t ms) {
    // Milliseconds are zero-padded to three digits before trimming: 1500 gives "1.500", then
    // "1.5". 0 gives "0.000", then "0.", then "0". The dot stops the loop, so 10000 keeps its
    // "10".
    std::string text = formatText("%lu.%03lu", static_cast<unsigned long>(ms / 1000), static_cast<unsigned long>(ms % 1000));
    while (text.back() == '0') text.pop_back();
    if (text.back() == '.') text.pop_back();
    return text;
}

void peerHistogram(std::string& text, const PeerMetrics& peer) {
    uint64_t cumulative = 0;
    // The bucket lines are cumulative, as the format requires: each one counts every time up to
    // its bound. The +Inf line equals count, because add raises the bucket and the count together.
    for (size_t b = 0; b <= QueryTimes::kBounds; ++b) {
        cumulative += peer.times.inBucket[b];
        // %g gives each bound in its shortest form, "0.0025" rather than "0.002500".
        std::string bound = b < QueryTimes::kBounds ? formatText("%g", QueryTimes::kBoundSeconds[b]) : "+Inf";
        text += formatText("uasync_query_duration_seconds_bucket{server=\"%s\",le=\"%s\"} %s\n", peer.name,
                           bound.c_str(), count(cumulative).c_str());
    }
    text += formatText("uasync_query_duration_seconds_sum{server=\"%s\"} %s\n", peer.name,
                       seconds(peer.times.sumSeconds, 6).c_str());
    text += formatText("uasync_query_duration_seconds_count{server=\"%s\"} %s\n", peer.name,
                       count(peer.times.count).c_str());
}

}  // namespace

// The families that are written per peer keep their header even when m.peers is empty; the header
// then stands without samples.
std::string renderMetrics(const MetricsSnapshot& m) {
    std::string text;
    header(text, "uasync_markers_total", "counter",
           "Marker files finished since the service started, by outcome: updated; failed (error copy made); "
           "kept (error copy not made, the file stays); rejected (name refused, error copy made); "
           "no_row (the update found no row).");
    for (size_t o = 0; o < kMarkerOutcomes; ++o)
        text += formatText("uasync_markers_total{outcome=\"%s\"} %s\n", kOutcomes[o], count(m.markers[o]).c_str());
    header(text, "uasync_markers_waiting", "gauge", "Marker files in the watched folder at the last cycle.");
    text += "uasync_markers_waiting " + count(m.waiting) + "\n";
    header(text, "uasync_markers_waiting_outage", "gauge",
           "Marker files of the last cycle left in the folder to wait out an unavailable server or database.");
    text += "uasync_markers_waiting_outage " + count(m.waitingOutage) + "\n";
    header(text, "uasync_cycles_total", "counter", "Polling cycles that listed the watched folder since the service started.");
    text += "uasync_cycles_total " + count(m.cycles) + "\n";
    header(text, "uasync_last_cycle_duration_seconds", "gauge", "How long the last cycle took.");
    text += "uasync_last_cycle_duration_seconds " + seconds(m.lastCycleSeconds, 6) + "\n";
    header(text, "uasync_last_cycle_end_time_seconds", "gauge", "When the last cycle ended, in Unix time (0: none yet).");
    text += "uasync_last_cycle_end_time_seconds " + seconds(m.lastCycleEnd, 3) + "\n";
    header(text, "uasync_server_up", "gauge", "1 while the server or the database is reachable, 0 during its outage.");
    for (const PeerMetrics& peer : m.peers)
        text += formatText("uasync_server_up{server=\"%s\"} %d\n", peer.name, peer.up ? 1 : 0);
    header(text, "uasync_server_outages_total", "counter", "Outages of the server or the database since the service started.");
    for (const PeerMetrics& peer : m.peers)
        text += formatText("uasync_server_outages_total{server=\"%s\"} %s\n", peer.name, count(peer.outages).c_str());
    header(text, "uasync_query_duration_seconds", "histogram",
           "Time of each query: the mapping and profile requests, the database's updates.");
    for (const PeerMetrics& peer : m.peers) peerHistogram(text, peer);
    header(text, "uasync_settings_info", "gauge", "The version and the settings in force that shape the rate; always 1.");
    // The settings travel as labels on a sample fixed at 1, and the polling period is given in
    // seconds through exactSeconds.
    text += formatText(
        "uasync_settings_info{version=\"%s\",polling_period_seconds=\"%s\",query_workers=\"%lu\",retry_minutes=\"%lu\","
        "commit_batch=\"%lu\"} 1\n",
        m.version.c_str(), exactSeconds(m.pollingMs).c_str(), static_cast<unsigned long>(m.queryWorkers),
        static_cast<unsigned long>(m.retryMinutes), static_cast<unsigned long>(m.commitBatch));
    header(text, "uasync_process_start_time_seconds", "gauge", "When the service started, in Unix time.");
    text += "uasync_process_start_time_seconds " + seconds(m.startTime, 3) + "\n";
    return text;
}
