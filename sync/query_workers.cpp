// Several markers in their queries at once. Worker threads take the positions of the
// list in order and run each marker's queries (mapping, then profile); this thread,
// which owns the cycle's database connection, takes every marker whose queries are
// done and runs its update, its log line and its error copy, one at a time. A stop or a
// lost connection lets the markers in flight finish their queries and takes no more.
#include "sync/SyncService.h"
#include "sync/cycle_summary.h"
#include "sync/text_format.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace {

struct QueriedMarker {
    size_t position = 0;
    bool ready = false;  // false: it failed before its update
    MarkerQueries found;
};

// Markers whose queries are done, from the workers to the thread that updates.
class HandOff {
public:
    static constexpr uint32_t kNoLimit = UINT32_MAX;
    void workerStarts() {
        std::lock_guard<std::mutex> hold(mutex_);
        ++workers_;
    }
    void workerEnds() {
        std::lock_guard<std::mutex> hold(mutex_);
        --workers_;
        changed_.notify_one();
    }
    void put(std::unique_ptr<QueriedMarker> marker) {
        std::lock_guard<std::mutex> hold(mutex_);
        done_.push_back(std::move(marker));
        changed_.notify_one();
    }
    // The next marker whose queries are done, waiting up to `waitMs`; null when none
    // came, `finished` once none is left and no worker is.
    std::unique_ptr<QueriedMarker> take(uint32_t waitMs, bool& finished) {
        std::unique_lock<std::mutex> hold(mutex_);
        auto arrived = [this] { return !done_.empty() || workers_ == 0; };
        if (waitMs == kNoLimit) changed_.wait(hold, arrived);
        else changed_.wait_for(hold, std::chrono::milliseconds(waitMs), arrived);
        finished = done_.empty() && workers_ == 0;
        if (done_.empty()) return nullptr;
        std::unique_ptr<QueriedMarker> marker = std::move(done_.front());
        done_.pop_front();
        return marker;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<std::unique_ptr<QueriedMarker>> done_;
    int workers_ = 0;
};

// Joins the workers on every way out, so none outlives what it uses.
struct WorkerThreads {
    std::atomic<bool> leaving{false};
    std::vector<std::thread> threads;
    ~WorkerThreads() {
        leaving = true;
        for (std::thread& t : threads)
            if (t.joinable()) t.join();
    }
};

}  // namespace

void SyncService::processMarkersConcurrently(CycleSummary& summary) {
    const size_t count = fileList.size();
    std::atomic<size_t> next{0};
    HandOff handOff;
    WorkerThreads workers;
    auto work = [&] {
        while (!workers.leaving && !cycleCutShort()) {
            size_t position = next.fetch_add(1);
            if (position >= count) break;
            std::unique_ptr<QueriedMarker> marker(new QueriedMarker);
            marker->position = position;
            marker->ready = queryMarker(fileList[position], marker->found);
            handOff.put(std::move(marker));
        }
        handOff.workerEnds();
    };
    size_t wanted = std::min<size_t>(queryWorkers, count);
    std::string reason;
    for (size_t i = 0; i < wanted; ++i) {
        handOff.workerStarts();
        try {
            workers.threads.push_back(startThread_(work));
        } catch (const std::system_error& e) {
            handOff.workerEnds();  // the threads made so far do the work
            reason = e.what();
            break;
        }
    }
    reportWorkers(wanted, workers.threads.size(), reason);
    if (workers.threads.empty()) return processMarkersInOrder(summary);
    // While a batch is open the wait ends when it falls due, so that it is committed
    // on time however long the queries still take.
    for (bool finished = false; !finished;) {
        uint32_t waitMs = pendingUpdates.empty() ? HandOff::kNoLimit : batchMsLeft();
        if (std::unique_ptr<QueriedMarker> marker = handOff.take(waitMs, finished))
            settleQueried(marker->position, marker->ready, marker->found, summary);
        if (batchDue()) commitPending(summary);
    }
    for (std::thread& t : workers.threads) t.join();
    closeBatch(summary);
    // Positions never taken (a stop, a lost connection) are not done: they stay in the
    // folder for a later cycle.
}

void SyncService::reportWorkers(size_t wanted, size_t started, const std::string& reason) {
    if (started == wanted) {
        workersShortLogged_ = 0;
        return;
    }
    // Said again only when the number that runs changes.
    if (workersShortLogged_ == started + 1) return;
    workersShortLogged_ = started + 1;
    std::string line = formatText("Query workers: %lu of %lu could not be started (%s); ",
                                  static_cast<unsigned long>(wanted - started), static_cast<unsigned long>(wanted),
                                  reason.c_str());
    line += started == 0 ? std::string("the markers are queried one at a time")
                         : formatText("%lu run", static_cast<unsigned long>(started));
    writeLog(line.c_str(), kLogError);
}
