#include "profile_client/parser_lock.h"

#include <mutex>

// The parse state is this process's own, so a lock within the process is all it needs:
// a system-wide name could be taken by any other program, and a wait on it would have
// no end. A process-wide mutex cannot fail to exist and is never held by a stranger.
static std::mutex& parserMutex() {
    static std::mutex mutex;
    return mutex;
}

void parser_lock_init() { parserMutex(); }

void parser_lock_acquire() { parserMutex().lock(); }

void parser_lock_release() { parserMutex().unlock(); }
