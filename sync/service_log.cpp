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

// Days since 1970-01-01 of a calendar date (proleptic Gregorian).
long daysFromCivil(int year, int month, int day) {
    year -= month <= 2;
    long era = (year >= 0 ? year : year - 399) / 400;
    long yearOfEra = year - era * 400;
    long dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    long dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    return era * 146097 + dayOfEra - 719468;
}

bool digitsOnly(const std::string& text, size_t from, size_t count) {
    if (text.size() < from + count) return false;
    for (size_t i = from; i < from + count; ++i)
        if (text[i] < '0' || text[i] > '9') return false;
    return true;
}

// The date of a daily log file the service writes ("YYYYMMDD_<kind>.log" in the month
// folder "YYYYMM"); false for any other name.
bool dailyLogDate(const std::string& month, const std::string& name, int& year, int& mon, int& day) {
    static const char* const kinds[] = {"_Error.log", "_SQL.log", "_UAProfile.log"};
    if (!digitsOnly(name, 0, 8) || name.compare(0, 6, month) != 0) return false;
    bool known = false;
    for (const char* kind : kinds) known = known || name.compare(8, std::string::npos, kind) == 0;
    if (!known) return false;
    year = std::stoi(name.substr(0, 4));
    mon = std::stoi(name.substr(4, 2));
    day = std::stoi(name.substr(6, 2));
    return mon >= 1 && mon <= 12 && day >= 1 && day <= 31;
}

}  // namespace

void SyncService::ageOutLogs() {
    if (logKeepDays == 0) return;
    platform::LocalTime now = platform::localNow();
    long today = daysFromCivil(now.year, now.month, now.day);
    if (today == logsAgedOn) return;
    logsAgedOn = today;
    // Only what the service writes: month folders "YYYYMM" and their daily files. The
    // error folder holds work still to do, and anything else is someone else's.
    for (const platform::FolderEntry& month : platform::listFolder(logPath, "??????")) {
        if (!month.isDirectory || !digitsOnly(month.name, 0, 6)) continue;
        std::string folder = joinPath(logPath, month.name);
        for (const platform::FolderEntry& file : platform::listFolder(folder, "*.log")) {
            int year = 0, mon = 0, day = 0;
            if (file.isDirectory || !dailyLogDate(month.name, file.name, year, mon, day)) continue;
            if (today - daysFromCivil(year, mon, day) <= static_cast<long>(logKeepDays)) continue;
            std::string reason;
            if (!platform::deleteFile(joinPath(folder, file.name), reason))
                writeLog(formatText("Old log %s could not be deleted: %s", joinPath(folder, file.name).c_str(),
                                    reason.c_str())
                             .c_str(),
                         kLogError);
        }
        // The month folder goes once it is empty; one that holds anything else stays.
        char current[16];
        std::snprintf(current, sizeof current, "%4d%02d", now.year, now.month);
        if (month.name != current) platform::removeFolder(folder);
    }
}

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
