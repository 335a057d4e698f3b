// Time: a wrapping millisecond tick for budgets, sleeping, and the local calendar time.
#pragma once
#include <cstdint>

namespace platform {

// Millisecond tick that wraps at 2^32; differences of two readings are safe across the wrap.
uint32_t tickMs();

void sleepMs(uint32_t milliseconds);

struct LocalTime {
    int year;    // four digits
    int month;   // 1 to 12
    int day;     // 1 to 31
    int hour;    // 0 to 23
    int minute;
    int second;
};

LocalTime localNow();

}  // namespace platform
