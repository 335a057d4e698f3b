/*
 * Registers and removes an event source under the Application log's registry key and writes
 * entries through it. Each report goes to EventRecorder::instance().keep first, whatever the
 * system log then does with it.
 */
#include "platform/event_log.h"

#include <windows.h>

namespace platform {

namespace {

// The key the event log finds a source under: registerEventSource makes it and removeEventSource
// deletes it.
std::string sourceKey(const std::string& source) {
    return "SYSTEM\\CurrentControlSet\\Services\\EventLog\\Application\\" + source;
}

}  // namespace

// No message file goes with the source: the entry's one string is the whole text, which
// the Event Viewer shows after its note that no description was found.
bool registerEventSource(const std::string& source) {
    if (source.empty()) return false;
    HKEY key;
    LONG rc = RegCreateKeyExA(HKEY_LOCAL_MACHINE, sourceKey(source).c_str(), 0, nullptr, 0, KEY_SET_VALUE, nullptr,
                              &key, nullptr);
    // Registry calls return their error instead of setting the last error, so it is set here for a
    // caller that reads GetLastError.
    if (rc != ERROR_SUCCESS) {
        SetLastError(static_cast<DWORD>(rc));
        return false;
    }
    DWORD types = EVENTLOG_ERROR_TYPE | EVENTLOG_WARNING_TYPE | EVENTLOG_INFORMATION_TYPE;
    rc = RegSetValueExA(key, "TypesSupported", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&types), sizeof types);
    RegCloseKey(key);
    if (rc != ERROR_SUCCESS) SetLastError(static_cast<DWORD>(rc));
    return rc == ERROR_SUCCESS;
}

bool removeEventSource(const std::string& source) {
    if (source.empty()) return false;
    LONG rc = RegDeleteKeyA(HKEY_LOCAL_MACHINE, sourceKey(source).c_str());
    if (rc != ERROR_SUCCESS) SetLastError(static_cast<DWORD>(rc));
    // A source that was never registered counts as removed; any other failure returns false with
    // its code left as the last error.
    return rc == ERROR_SUCCESS || rc == ERROR_FILE_NOT_FOUND;
}

bool reportEvent(const std::string& source, EventType type, const std::string& text) {
    EventRecorder::instance().keep(source, type, text);
    HANDLE log = RegisterEventSourceA(nullptr, source.c_str());
    if (!log) return false;
    const char* strings[] = {text.c_str()};
    BOOL ok = ReportEventA(log, static_cast<WORD>(type), 0, 1, nullptr, 1, 0, strings, nullptr);
    DeregisterEventSource(log);
    return ok != 0;
}

}  // namespace platform
