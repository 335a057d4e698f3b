/*
 * POSIX clock calls behind the platform time functions: a monotonic millisecond tick, a sleep that
 * survives signals, and calendar time in the local time zone.
 */
#include "platform/clock.h"

#include <ctime>
#include <time.h>

namespace platform {

uint32_t tickMs() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    // The sum is formed in 64 bits and then cut to 32, which gives the tick its wrap at 2^32
    // milliseconds.
    return static_cast<uint32_t>(static_cast<uint64_t>(ts.tv_sec) * 1000u +
                                 static_cast<uint64_t>(ts.tv_nsec) / 1000000u);
}

void sleepMs(uint32_t milliseconds) {
    timespec ts{static_cast<time_t>(milliseconds / 1000), static_cast<long>(milliseconds % 1000) * 1000000L};
    // When a signal interrupts it, nanosleep writes the time still left back into ts, so each
    // retry sleeps only the remainder.
    while (nanosleep(&ts, &ts) != 0) {
    }
}

LocalTime localNow() {
    time_t now = time(nullptr);
    tm parts{};
    localtime_r(&now, &parts);
    return LocalTime{parts.tm_year + 1900, parts.tm_mon + 1, parts.tm_mday,
                     parts.tm_hour,        parts.tm_min,     parts.tm_sec};
}

}  // namespace platform
