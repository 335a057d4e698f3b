// The profile-server client's own levelled log and its small text helpers.
#pragma once
#include "platform/clock.h"

#include <cstddef>

// Messages of a level above this are not written. 0 keeps the log silent.
extern int client_log_level;
// Path of the client's log file (127 characters at most); empty means no file.
extern char client_log_path[128];

// Appends "[YYYYMMDD:hhmmss] " and the formatted message; the message brings its own "\n".
void client_log(int level, const char* format, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 2, 3)))
#endif
    ;

// "[YYYYMMDD:hhmmss] " for `t` into `out`; its length, or -1 when it does not fit
// (a year beyond four digits).
int client_log_stamp(const platform::LocalTime& t, char (&out)[20]);

// Sets the level and the path (cut to what the path buffer holds).
void client_log_configure(int level, const char* path);

// Removes leading blanks (space, tab, CR, LF), keeping at least the last character.
int trim_left(char* text);
// Removes trailing blanks.
int trim_right(char* text);
// Copies the part before the first ':' into `before` and the rest, without any ':',
// into `after`. Writes no terminator: the caller zero-fills both (each `capacity`
// bytes); at most capacity - 1 bytes go into each.
void split_qname(const char* name, char* before, char* after, size_t capacity);
