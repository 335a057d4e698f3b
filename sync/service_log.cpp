// The service's daily log files, one folder per month under the log root.
#include "platform/console.h"
#include "platform/files.h"
#include "sync/SyncService.h"
#include "sync/text_format.h"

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

// False, with the system's reason, when the line could not be written whole.
bool appendTo(const std::string& path, const std::string& bytes, std::string& reason) {
    platform::AppendFile file(path);
    if (file.isOpen() && file.write(bytes.data(), bytes.size())) return true;
    reason = file.failure();
    return false;
}

// Opens, appends and closes. Only the first line of a month finds no folder: it is made
// then, the log root too with its parents, so that a line is never lost to a folder not
// made yet, and the file is opened again.
bool appendLine(const std::string& folder, const std::string& path, const std::string& bytes, std::string& reason) {
    if (appendTo(path, bytes, reason)) return true;
    if (platform::fileExists(path)) return false;
    platform::createFolders(folder);
    return appendTo(path, bytes, reason);
}

}  // namespace

std::string escapeControlBytes(const std::string& text) {
    std::string escaped;
    escaped.reserve(text.size());
    for (unsigned char c : text) {
        if (c >= 0x20 && c != 0x7f) {
            escaped += static_cast<char>(c);
        } else if (c == '\r') {
            escaped += "\\r";
        } else if (c == '\n') {
            escaped += "\\n";
        } else {
            char code[8];
            std::snprintf(code, sizeof code, "\\x%02X", c);
            escaped += code;
        }
    }
    return escaped;
}

std::string SyncService::formatTimestamp(const platform::LocalTime& t) {
    char text[64];
    std::snprintf(text, sizeof text, "%4d-%02d-%02d %02d:%02d:%02d", t.year, t.month, t.day, t.hour, t.minute,
                  t.second);
    return text;
}

std::string SyncService::currentTimestamp() { return formatTimestamp(platform::localNow()); }

void SyncService::writeLog(const char* message, int kind) {
    // What others sent (a model, a driver's message, a file name) cannot end the line
    // or begin one of its own.
    std::string text = escapeControlBytes(message ? message : "");
    // Markers in their queries on several threads log too: one line at a time, and the
    // clock is read under the same lock, so the lines of a file are in the order of
    // their time stamps. One reading gives both the stamp and the day of the file.
    std::lock_guard<std::mutex> hold(logMutex);
    platform::LocalTime now = localTime_();
    std::string reason;
    std::string path;
    if (writeLogLine(now, text, kind, path, reason) || kind < kLogError || kind > kLogUAProfile) {
        if (kind >= kLogError && kind <= kLogUAProfile) logFileFailing_[kind] = false;
        return;
    }
    // Said once until the file can be written again, on the console and, when it is
    // another kind's file that fails, in the Error log.
    if (logFileFailing_[kind]) return;
    logFileFailing_[kind] = true;
    std::string note = escapeControlBytes("Log file " + path + " cannot be written: " + reason +
                                          "; its lines are only on the console until it can");
    std::string unused;
    writeLogLine(now, note, kind == kLogError ? kLogConsole : kLogError, path, unused);
}

bool SyncService::writeLogLine(const platform::LocalTime& now, const std::string& text, int kind, std::string& path,
                               std::string& reason) {
    std::string line = formatTimestamp(now) + " >> " + text;
    std::string echo = line + "\n";
    platform::consoleWrite(echo.data(), echo.size());

    const char* format = logFileFormat(kind);
    if (!format) return true;
    char month[16];
    std::snprintf(month, sizeof month, "%4d%02d", now.year, now.month);
    std::string folder = joinPath(logPath, month);
    char fileName[64];
    std::snprintf(fileName, sizeof fileName, format, now.year, now.month, now.day);
    path = joinPath(folder, fileName);
    // The line and its end in one write, all or nothing: a reader never sees a line
    // without its end, and a line that did not fit leaves nothing for the next to glue onto.
    return appendLine(folder, path, line + "\r\n", reason);
}
