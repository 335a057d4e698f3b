/*
 * Writes levelled, time-stamped messages by appending to the configured file, opened and closed
 * for each message under one mutex so that lines from several threads never interleave. It also
 * trims text in place and splits qualified names.
 */
#include "profile_client/client_log.h"

#include "platform/clock.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <mutex>

int client_log_level = 0;
char client_log_path[128] = "";

void client_log_configure(int level, const char* path) {
    client_log_level = level;
    std::snprintf(client_log_path, sizeof client_log_path, "%s", path ? path : "");
}

int client_log_stamp(const platform::LocalTime& t, char (&out)[20]) {
    int length = std::snprintf(out, sizeof out, "[%04d%02d%02d:%02d%02d%02d] ", t.year, t.month, t.day, t.hour,
                               t.minute, t.second);
    return length >= 0 && length < static_cast<int>(sizeof out) ? length : -1;
}

// Queries run on several threads: one message at a time, so that each stays whole.
static std::mutex g_log_mutex;

void client_log(int level, const char* format, ...) {
    // Level and stamp are checked before the lock is taken, so a dropped message costs no file
    // work.
    if (level > client_log_level) return;
    char prefix[20];
    int length = client_log_stamp(platform::localNow(), prefix);
    if (length < 0) return;
    std::lock_guard<std::mutex> hold(g_log_mutex);
    FILE* file = std::fopen(client_log_path, "a");
    if (!file) return;
    if (std::fwrite(prefix, 1, static_cast<size_t>(length), file) != static_cast<size_t>(length)) {
        std::fclose(file);
        return;
    }
    va_list args;
    va_start(args, format);
    std::vfprintf(file, format, args);
    va_end(args);
    std::fclose(file);
}

static bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

int trim_left(char* text) {
    size_t length = std::strlen(text);
    if (length == 0) return 0;
    size_t skip = 0;
    while (skip < length - 1 && isBlank(text[skip])) ++skip;
    std::memmove(text, text + skip, length - skip + 1);
    return static_cast<int>(length - skip);
}

int trim_right(char* text) {
    size_t length = std::strlen(text);
    while (length > 0 && isBlank(text[length - 1])) text[--length] = '\0';
    return static_cast<int>(length);
}

void split_qname(const char* name, char* before, char* after, size_t capacity) {
    char* out = before;
    size_t used = 0;
    bool switched = false;
    for (const char* p = name; *p; ++p) {
        // Only the first ':' switches output; later ones are dropped, so "a:b:c" gives "a" and
        // "bc".
        if (*p == ':') {
            if (!switched) {
                switched = true;
                out = after;
                used = 0;
            }
            continue;
        }
        if (used + 1 < capacity) out[used++] = *p;
    }
}
