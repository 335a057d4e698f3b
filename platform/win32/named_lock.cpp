#include "platform/named_lock.h"

#include <windows.h>

namespace platform {

NamedLockHandle createNamedLock(const char* name) {
    HANDLE mutex = CreateMutexA(nullptr, FALSE, name);
    return reinterpret_cast<NamedLockHandle>(mutex);
}

void acquireNamedLock(NamedLockHandle lock) {
    if (lock == kNoNamedLock) return;
    // WAIT_ABANDONED also hands over the lock: its holder died.
    WaitForSingleObject(reinterpret_cast<HANDLE>(lock), INFINITE);
}

void releaseNamedLock(NamedLockHandle lock) {
    if (lock == kNoNamedLock) return;
    ReleaseMutex(reinterpret_cast<HANDLE>(lock));
}

}  // namespace platform
