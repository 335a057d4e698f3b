// The parse step of getUAProfile waits while another thread of this process parses; a
// program elsewhere that holds a system-wide lock of the same name cannot hold it up.
#include "platform/clock.h"
#include "platform/files.h"
#include "platform/process.h"
#include "profile_client/parser_lock.h"
#include "profile_client/ua_profile.h"
#include "test_support.h"
#include "test_ua_profile_support.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>

using namespace testsupport;

namespace {

bool waitForFile(const std::string& path, int timeoutMs) {
    for (int waited = 0; waited < timeoutMs && !platform::fileExists(path); waited += 20) platform::sleepMs(20);
    return platform::fileExists(path);
}

}  // namespace

TEST(ParserLock, AnotherProgramHoldingTheNameDoesNotHoldUpTheParse) {
    StandinServers servers("parser-lock-standin", kStandinAccount, kStandinPassword);
    ASSERT_TRUE(startTestStandin(servers)) << servers.output();
    std::string dir = scratchFolder("parser-lock");
    std::string acquired = joinPath(dir, "acquired");
    std::string released = joinPath(dir, "released");
    platform::ProcessHandle holder =
        platform::startProcess(programPath("named_lock_holder"), {"PaserOfMutex", "8000", acquired, released});
    ASSERT_NE(holder, platform::kNoProcess);
    ASSERT_TRUE(waitForFile(acquired, 30000));

    std::unique_ptr<UAProfileInfo> record(new UAProfileInfo);
    QueryArgs args(kStandinAccount, kStandinPassword, "01612345678");
    EXPECT_EQ(getUAProfile(args.account, args.password, args.value, "mdn", record.get()), 0);
    EXPECT_FALSE(platform::fileExists(released)) << "the parse waited for the other program";
    EXPECT_STREQ(getModel(record.get()), "KX-100");

    int code = -1;
    EXPECT_TRUE(platform::waitProcess(holder, 60000, &code));
    EXPECT_EQ(code, 0);
}

// Threads of one process exclude each other too, as the cycle's query workers need.
TEST(ParserLock, ParseWaitsWhileAnotherThreadHoldsTheLock) {
    StandinServers servers("parser-lock-thread-standin", kStandinAccount, kStandinPassword);
    ASSERT_TRUE(startTestStandin(servers)) << servers.output();
    ClientLogCapture log("parser-lock-thread");
    std::unique_ptr<UAProfileInfo> record(new UAProfileInfo);
    std::atomic<bool> done{false};
    int code = -1;

    parser_lock_acquire();
    std::thread query([&] {
        QueryArgs args(kStandinAccount, kStandinPassword, "01612345678");
        code = getUAProfile(args.account, args.password, args.value, "mdn", record.get());
        done = true;
    });
    // "request_proc:: 응답 데이터부 수신 완료.\n": the answer is in, its parse is next.
    const std::string received = "request_proc:: \xc0\xc0\xb4\xe4 \xb5\xa5\xc0\xcc\xc5\xcd\xba\xce";
    bool answered = false;
    for (int waited = 0; waited < 30000 && !(answered = log.contains(received)); waited += 20) platform::sleepMs(20);
    platform::sleepMs(300);
    bool finishedWhileHeld = done;
    parser_lock_release();
    query.join();

    EXPECT_TRUE(answered) << log.text();
    EXPECT_FALSE(finishedWhileHeld) << "the parse ran while another thread held the lock";
    EXPECT_EQ(code, 0);
    EXPECT_STREQ(getModel(record.get()), "KX-100");
}
