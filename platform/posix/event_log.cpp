#include "platform/event_log.h"

#include <cstdio>

namespace platform {

// The journal needs no source made known beforehand.
bool registerEventSource(const std::string& source) { return !source.empty(); }

bool removeEventSource(const std::string& source) { return !source.empty(); }

// systemd reads a "<n>" at the start of a line of standard error as its syslog
// priority (3 error, 4 warning, 6 information) and files it under the service's unit.
bool reportEvent(const std::string& source, EventType type, const std::string& text) {
    EventRecorder::instance().keep(source, type, text);
    int priority = type == kEventError ? 3 : type == kEventWarning ? 4 : 6;
    return std::fprintf(stderr, "<%d>%s: %s\n", priority, source.c_str(), text.c_str()) > 0 && std::fflush(stderr) == 0;
}

}  // namespace platform
