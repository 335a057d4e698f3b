// Test program: takes a named lock, says so in a file, holds it, and lets it go.
// Usage: named_lock_holder NAME HOLD_MS ACQUIRED_FILE RELEASED_FILE [OTHER_RELEASED_FILE]
// With OTHER_RELEASED_FILE, ACQUIRED_FILE records whether that file existed at the
// moment the lock was obtained ("after-release" or "while-held").
#include "platform/clock.h"
#include "platform/files.h"
#include "platform/named_lock.h"

#include <cstdlib>
#include <string>

static void writeText(const std::string& path, const std::string& text) {
    platform::AppendFile file(path);
    file.write(text.data(), text.size());
}

int main(int argc, char** argv) {
    if (argc < 5) return 2;
    platform::NamedLockHandle lock = platform::createNamedLock(argv[1]);
    if (lock == platform::kNoNamedLock) return 3;
    platform::acquireNamedLock(lock);
    std::string note = "acquired";
    if (argc > 5) note = platform::fileExists(argv[5]) ? "after-release" : "while-held";
    writeText(argv[3], note);
    platform::sleepMs(static_cast<uint32_t>(std::atoi(argv[2])));
    writeText(argv[4], "released");
    platform::releaseNamedLock(lock);
    return 0;
}
