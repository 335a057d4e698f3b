// The service's daily log files, one folder per month under the log root.
#include "platform/console.h"
#include "platform/files.h"
#include "sync/SyncService.h"

#include <cstdio>
#include <string>

namespace {

const char* logFileFormat(int kind) {
    switch (kind) {
        case kLogError: return "%4d%02d%02d_Error.log";
        case kLogSql: return "%4d%02d%02d_SQL.log";
        case kLogUAProfile: return "%4d%02d%02d_UAProfile.log";
        default: return nullptr;
    }
}

std::string joinPath(const std::string& folder, const std::string& name) {
    return folder + platform::kPathSeparator + name;
}

// False when the file cannot be opened; a failed write is as silent as every failure here.
bool appendTo(const std::string& path, const std::string& bytes) {
    platform::AppendFile file(path);
    if (!file.isOpen()) return false;
    file.write(bytes.data(), bytes.size());
    return true;
}

// Opens, appends and closes. Only the first line of a month finds no folder: it is made
// then, the log root too with its parents, so that a line is never lost to a folder not
// made yet, and the file is opened again.
void appendLine(const std::string& folder, const std::string& path, const std::string& bytes) {
    if (appendTo(path, bytes)) return;
    platform::createFolders(folder);
    appendTo(path, bytes);
}

}  // namespace

std::string SyncService::formatTimestamp(const platform::LocalTime& t) {
    char text[64];
    std::snprintf(text, sizeof text, "%4d-%02d-%02d %02d:%02d:%02d", t.year, t.month, t.day, t.hour, t.minute,
                  t.second);
    return text;
}

std::string SyncService::currentTimestamp() { return formatTimestamp(platform::localNow()); }

void SyncService::writeLog(const char* message, int kind) {
    platform::LocalTime today = platform::localNow();
    char month[16];
    std::snprintf(month, sizeof month, "%4d%02d", today.year, today.month);
    std::string folder = joinPath(logPath, month);
    const char* format = logFileFormat(kind);
    std::string line = currentTimestamp() + " >> " + (message ? message : "");

    std::string echo = line + "\n";
    // Markers in their queries on several threads log too: one line at a time.
    std::lock_guard<std::mutex> hold(logMutex);
    platform::consoleWrite(echo.data(), echo.size());

    if (!format) return;
    char fileName[64];
    std::snprintf(fileName, sizeof fileName, format, today.year, today.month, today.day);
    // The line and its end in one write: the same bytes, and a reader never sees a
    // line without its end.
    appendLine(folder, joinPath(folder, fileName), line + "\r\n");
}
