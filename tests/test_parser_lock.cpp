// The parse step of getUAProfile waits while another process holds "PaserOfMutex".
#include "platform/clock.h"
#include "platform/files.h"
#include "platform/process.h"
#include "profile_client/ua_profile.h"
#include "test_support.h"
#include "test_ua_profile_support.h"

#include <gtest/gtest.h>

#include <memory>

using namespace testsupport;

namespace {

bool waitForFile(const std::string& path, int timeoutMs) {
    for (int waited = 0; waited < timeoutMs && !platform::fileExists(path); waited += 20) platform::sleepMs(20);
    return platform::fileExists(path);
}

}  // namespace

TEST(ParserLock, ParseWaitsWhileAnotherProcessHoldsTheLock) {
    StandinServers servers("parser-lock-standin", kStandinAccount, kStandinPassword);
    ASSERT_TRUE(startTestStandin(servers)) << servers.output();
    std::string dir = scratchFolder("parser-lock");
    std::string acquired = joinPath(dir, "acquired");
    std::string released = joinPath(dir, "released");
    platform::ProcessHandle holder =
        platform::startProcess(programPath("named_lock_holder"), {"PaserOfMutex", "1500", acquired, released});
    ASSERT_NE(holder, platform::kNoProcess);
    ASSERT_TRUE(waitForFile(acquired, 30000));

    std::unique_ptr<UAProfileInfo> record(new UAProfileInfo);
    QueryArgs args(kStandinAccount, kStandinPassword, "01612345678");
    EXPECT_EQ(getUAProfile(args.account, args.password, args.value, "mdn", record.get()), 0);
    // The answer was parsed only after the holder had let the lock go.
    EXPECT_TRUE(platform::fileExists(released));
    EXPECT_STREQ(getModel(record.get()), "KX-100");

    int code = -1;
    EXPECT_TRUE(platform::waitProcess(holder, 30000, &code));
    EXPECT_EQ(code, 0);
}
