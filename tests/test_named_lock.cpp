/*
 * Checks a named lock shared between processes by starting the named_lock_holder program twice on
 * one lock name. The holder takes the lock, holds it for the given milliseconds and writes marker
 * files. The tests poll for those files to know when it holds the lock. The first test has the
 * second holder wait until the first releases. The second kills the first while it holds the lock
 * and expects the next holder to get it without waiting for a release.
 */
#include "platform/clock.h"
#include "platform/files.h"
#include "platform/process.h"
#include "test_support.h"

#include <gtest/gtest.h>

using namespace testsupport;

namespace {

// The process id in the name keeps suites running at the same time from sharing a lock.
std::string uniqueLockName() { return "uasync-test-lock-" + std::to_string(platform::currentProcessId()); }

// Polls every 20 ms and checks once more after the timeout, so a file that appears during the last
// sleep still counts.
bool waitForFile(const std::string& path, int timeoutMs) {
    for (int waited = 0; waited < timeoutMs; waited += 20) {
        if (platform::fileExists(path)) return true;
        platform::sleepMs(20);
    }
    return platform::fileExists(path);
}

}  // namespace

// The second holder also gets the first's released-file path. Its acquired file must read
// "after-release", which shows it got the lock only after the first let go.
TEST(NamedLock, SecondProcessWaitsUntilFirstReleases) {
    std::string dir = scratchFolder("named-lock");
    std::string holder = programPath("named_lock_holder");
    std::string name = uniqueLockName();
    platform::ProcessHandle first = platform::startProcess(
        holder, {name, "1500", joinPath(dir, "a-acquired"), joinPath(dir, "a-released")});
    ASSERT_NE(first, platform::kNoProcess);
    ASSERT_TRUE(waitForFile(joinPath(dir, "a-acquired"), 20000));

    platform::ProcessHandle second = platform::startProcess(
        holder, {name, "0", joinPath(dir, "b-acquired"), joinPath(dir, "b-released"), joinPath(dir, "a-released")});
    ASSERT_NE(second, platform::kNoProcess);
    int code = -1;
    ASSERT_TRUE(platform::waitProcess(second, 30000, &code));
    EXPECT_EQ(code, 0);
    EXPECT_EQ(readFile(joinPath(dir, "b-acquired")), "after-release");
    ASSERT_TRUE(platform::waitProcess(first, 30000, &code));
    EXPECT_EQ(code, 0);
}

// The first holder would keep the lock for 600000 ms, so only its death can free it for the
// second.
TEST(NamedLock, KilledHolderDoesNotBlockTheNext) {
    std::string dir = scratchFolder("named-lock-killed");
    std::string holder = programPath("named_lock_holder");
    std::string name = uniqueLockName() + "-killed";
    platform::ProcessHandle first = platform::startProcess(
        holder, {name, "600000", joinPath(dir, "a-acquired"), joinPath(dir, "a-released")});
    ASSERT_NE(first, platform::kNoProcess);
    ASSERT_TRUE(waitForFile(joinPath(dir, "a-acquired"), 20000));
    platform::killProcess(first);

    platform::ProcessHandle second = platform::startProcess(
        holder, {name, "0", joinPath(dir, "b-acquired"), joinPath(dir, "b-released"), joinPath(dir, "a-released")});
    ASSERT_NE(second, platform::kNoProcess);
    int code = -1;
    bool ended = platform::waitProcess(second, 30000, &code);
    // A blocked second holder is killed so that it does not outlive the test.
    if (!ended) platform::killProcess(second);
    ASSERT_TRUE(ended) << "the next holder stayed blocked by a dead one";
    EXPECT_EQ(code, 0);
    // The killed holder never got to release the lock itself.
    EXPECT_EQ(readFile(joinPath(dir, "b-acquired")), "while-held");
}
