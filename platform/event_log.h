// The system's own record of a service's notable events, for what an operator must see
// even where no log of the service's own can be written: the Windows Event Log (the
// Application log, a source named after the service); elsewhere the journal, through
// the service's standard error with a priority prefix.
#pragma once
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

namespace platform {

enum EventType : uint16_t { kEventError = 1, kEventWarning = 2, kEventInformation = 4 };

// Makes `source` known to the Application log (at install); removes it (at uninstall).
bool registerEventSource(const std::string& source);
bool removeEventSource(const std::string& source);

// Writes one entry; false when the system refused it.
bool reportEvent(const std::string& source, EventType type, const std::string& text);

// Every entry reported while recording is on is also kept here, in order: the Windows
// event log under Wine keeps nothing to read back, so tests check the call itself.
struct RecordedEvent {
    std::string source;
    EventType type;
    std::string text;
};

class EventRecorder {
public:
    static EventRecorder& instance() {
        static EventRecorder recorder;
        return recorder;
    }
    void setRecording(bool on) {
        std::lock_guard<std::mutex> hold(mutex_);
        recording_ = on;
        events_.clear();
    }
    void keep(const std::string& source, EventType type, const std::string& text) {
        std::lock_guard<std::mutex> hold(mutex_);
        if (recording_) events_.push_back(RecordedEvent{source, type, text});
    }
    std::vector<RecordedEvent> events() {
        std::lock_guard<std::mutex> hold(mutex_);
        return events_;
    }

private:
    std::mutex mutex_;
    bool recording_ = false;
    std::vector<RecordedEvent> events_;
};

}  // namespace platform
