// A system-wide lock by name, shared by every process that uses the same name.
// It excludes other threads of the holder's process as well. A holder that dies
// releases it.
#pragma once
#include <cstdint>

namespace platform {

using NamedLockHandle = intptr_t;
constexpr NamedLockHandle kNoNamedLock = 0;

// Creates (or opens) the lock, not owned. kNoNamedLock when it cannot be made.
NamedLockHandle createNamedLock(const char* name);

// Waits without limit. Does nothing for kNoNamedLock.
void acquireNamedLock(NamedLockHandle lock);
void releaseNamedLock(NamedLockHandle lock);

}  // namespace platform
