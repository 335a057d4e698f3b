/*
 * Windows clock: a millisecond tick from timeGetTime, which wraps after about 49.7 days, Sleep,
 * and local calendar time.
 */
#include "platform/clock.h"

#include <windows.h>
#include <mmsystem.h>

namespace platform {

uint32_t tickMs() { return static_cast<uint32_t>(timeGetTime()); }

void sleepMs(uint32_t milliseconds) { Sleep(milliseconds); }

LocalTime localNow() {
    SYSTEMTIME t;
    GetLocalTime(&t);
    return LocalTime{t.wYear, t.wMonth, t.wDay, t.wHour, t.wMinute, t.wSecond};
}

}  // namespace platform
