#include "profile_client/parser_lock.h"

#include "platform/named_lock.h"

static platform::NamedLockHandle g_parser_lock = platform::kNoNamedLock;

void parser_lock_init() {
    if (g_parser_lock == platform::kNoNamedLock) g_parser_lock = platform::createNamedLock("PaserOfMutex");
}

void parser_lock_acquire() { platform::acquireNamedLock(g_parser_lock); }

void parser_lock_release() { platform::releaseNamedLock(g_parser_lock); }
