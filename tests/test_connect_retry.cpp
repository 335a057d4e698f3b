// A database outage: one line at once, then at most one a minute with the number of
// attempts, and attempts spaced out up to 10 s; markers wait untouched until it is back.
#include "platform/files.h"
#include "platform/registry_fixture.h"
#include "sync/SyncService.h"
#include "sync/connect_retry.h"
#include "test_db_support.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

using namespace testsupport;

namespace {

// The attempts a retry makes in `spanMs` of a loop that looks every `stepMs`, all failing.
struct Outage {
    // Offsets from startMs, not absolute ticks, of each tick at which attemptDue said yes, so a
    // run that starts near the top of the 32-bit range reads the same as one from zero.
    std::vector<uint32_t> attempts;
    // Each non-empty text failed() returned, with the offset of the attempt that produced it; an
    // empty string means no line was due at that attempt.
    std::vector<std::pair<uint32_t, std::string>> lines;
};

// Steps t over [0, spanMs) and calls failed() only on ticks where an attempt is due, as the
// service loop does, so the attempts and lines recorded are exactly those the retry itself
// allowed.
Outage failThroughout(ConnectRetry& retry, uint32_t startMs, uint32_t spanMs, uint32_t stepMs) {
    Outage outage;
    for (uint32_t t = 0; t < spanMs; t += stepMs) {
        uint32_t now = startMs + t;
        if (!retry.attemptDue(now)) continue;
        outage.attempts.push_back(t);
        std::string line = retry.failed(now);
        if (!line.empty()) outage.lines.emplace_back(t, line);
    }
    return outage;
}

}  // namespace

// With a 10 ms period the gaps are 10, 20, 40 ... 5120 ms, each double the last, giving the starts
// 0, 10, 30 ... 10230; the next doubling, 10240, is above the cap, so from 10230 to 20230 the wait
// is held at 10000.
TEST(ConnectRetry, AttemptsDoubleFromThePollingPeriodUpToTenSeconds) {
    ConnectRetry retry;
    retry.setPollingPeriod(10);
    Outage outage = failThroughout(retry, 0, 60000, 10);
    std::vector<uint32_t> expectedStart = {0, 10, 30, 70, 150, 310, 630, 1270, 2550, 5110, 10230, 20230, 30230};
    ASSERT_GE(outage.attempts.size(), expectedStart.size());
    EXPECT_EQ(std::vector<uint32_t>(outage.attempts.begin(), outage.attempts.begin() + expectedStart.size()),
              expectedStart);
    // Index 11 is the gap from 10230 to 20230, the first one held at the cap; every later gap in
    // the minute must be the same.
    for (size_t i = 11; i < outage.attempts.size(); ++i)
        EXPECT_EQ(outage.attempts[i] - outage.attempts[i - 1], 10000u) << "never more than 10 s apart";
}

TEST(ConnectRetry, OneLineAtOnceThenAtMostOneAMinuteWithTheAttemptsCounted) {
    ConnectRetry retry;
    retry.setPollingPeriod(10);
    Outage outage = failThroughout(retry, 0, 300000, 10);
    // Five lines in 300 s: the uncounted first one and four carrying a count.
    ASSERT_EQ(outage.lines.size(), 5u);
    EXPECT_EQ(outage.lines[0], std::make_pair(0u, std::string("Can't connect ODBC")));
    size_t counted = 0;
    for (size_t i = 1; i < outage.lines.size(); ++i) {
        // Lines are never closer than kLinePeriodMs, even though attempts come every 10 s.
        EXPECT_GE(outage.lines[i].first - outage.lines[i - 1].first, ConnectRetry::kLinePeriodMs);
        unsigned n = 0;
        char rest[64] = "";
        // %63[^)] takes the words before the closing parenthesis, at most 63 characters so they
        // fit rest; both conversions must succeed for the line to have the expected shape.
        ASSERT_EQ(std::sscanf(outage.lines[i].second.c_str(), "Can't connect ODBC (%u attempts since the last %63[^)])",
                              &n, rest),
                  2)
            << outage.lines[i].second;
        EXPECT_STREQ(rest, "line");
        // The attempts after the previous line, up to and including this one.
        size_t expected = static_cast<size_t>(
            std::count_if(outage.attempts.begin(), outage.attempts.end(), [&](uint32_t t) {
                return t > outage.lines[i - 1].first && t <= outage.lines[i].first;
            }));
        EXPECT_EQ(n, expected) << outage.lines[i].second;
        counted += n;
    }
    // The 15 are the ten doubling attempts at 10 through 10230 and five more at the cap, 20230
    // through 60230, the attempt on which the second line came out.
    EXPECT_EQ(outage.lines[1].second, "Can't connect ODBC (15 attempts since the last line)");
    // The attempt at 0 is reported by the uncounted first line, and attempts after the last line
    // are still waiting for a line when the span ends, so the counts sum to less than all
    // attempts.
    EXPECT_LT(counted, outage.attempts.size());
}

TEST(ConnectRetry, ASuccessEndsTheOutageAndTheNextFailureIsNewsAgain) {
    ConnectRetry retry;
    retry.setPollingPeriod(100);
    // A fresh retry is due at once; the failure at 5 puts the next attempt 100 ms on, so 104 is
    // too early and 105 is due.
    EXPECT_TRUE(retry.attemptDue(5));
    EXPECT_EQ(retry.failed(5), "Can't connect ODBC");
    EXPECT_FALSE(retry.attemptDue(104));
    EXPECT_TRUE(retry.attemptDue(105));
    // The second failure is within the line period of the first, so it gives no line, and the wait
    // doubles to 200.
    EXPECT_EQ(retry.failed(105), "");
    EXPECT_EQ(retry.waitMs(), 200u);
    // succeeded() ends the outage: the back-off returns to the polling period with no wait
    // pending, and the next failure is a new outage with an uncounted line.
    retry.succeeded();
    EXPECT_FALSE(retry.inOutage());
    EXPECT_TRUE(retry.attemptDue(106)) << "back to the polling period at once";
    EXPECT_EQ(retry.failed(106), "Can't connect ODBC");
    EXPECT_EQ(retry.waitMs(), 100u);
}

TEST(ConnectRetry, ASingleAttemptIsCountedInTheSingularAndTheTickMayWrap) {
    ConnectRetry retry;
    retry.setPollingPeriod(60000);  // longer than the longest wait: the loop's own pause spaces them
    // start + 60000 overflows to 29999, so the due check has to work on the wrapped difference of
    // ticks, not on their plain order.
    const uint32_t start = 0xFFFFFFFFu - 30000;
    EXPECT_EQ(retry.failed(start), "Can't connect ODBC");
    // A polling period above kLongestWaitMs is cut to it for the wait.
    EXPECT_EQ(retry.waitMs(), ConnectRetry::kLongestWaitMs);
    EXPECT_TRUE(retry.attemptDue(start + 60000));
    // One attempt since the first line, made 60 s after it, so a line is due and it uses the
    // singular.
    EXPECT_EQ(retry.failed(start + 60000), "Can't connect ODBC (1 attempt since the last line)");
}

TEST(ConnectRetry, APollingPeriodOfZeroStillBacksOff) {
    ConnectRetry retry;
    retry.setPollingPeriod(0);
    Outage outage = failThroughout(retry, 0, 60000, 1);
    // With a zero period the waits still grow from a floor above zero; a wait stuck at zero would
    // let a 1 ms loop attempt 60000 times.
    EXPECT_LT(outage.attempts.size(), 30u);
    // Only the first line falls within the minute.
    EXPECT_EQ(outage.lines.size(), 1u);
}

namespace {

// The only time the service sees once setClock installs controlledClock; cyclesFor advances it and
// nothing else does.
uint32_t g_nowMs = 0;
uint32_t controlledClock() { return g_nowMs; }

const char* const kCommon = "Software\\Orvendel\\Common";
const char* const kUAProfile = "Software\\Orvendel\\UA Profile";

// Each test clears the settings tree, points the marker and log folders at a fresh scratch folder
// and starts the service on a data source name that does not exist, so every connect fails until
// useDataSource names a real one.
struct OutageRegistry : ::testing::Test {
    void SetUp() override {
        const dbtest::OdbcFolder& odbc = dbtest::odbcFolder();
        // Without an ODBC setup the driver manager can read, these tests skip rather than fail.
        if (!odbc.seenByDriverManager) GTEST_SKIP() << odbc.problem;
        // Values left by an earlier test would change what init reads.
        platform::fixture::deleteRegKey("Software\\Orvendel");
        root = scratchFolder("outage");
        markers = joinPath(root, "in");
        logs = joinPath(root, "log");
        platform::createFolder(markers);
        platform::fixture::setRegString(kCommon, "Main Path", markers);
        platform::fixture::setRegString(kUAProfile, "Log Path", logs);
        platform::fixture::setRegDword(kUAProfile, "Sync Timer", 10);
        useDataSource("uasync_test_no_such_source");
        // Installed after init; from here on retry and log timing follow g_nowMs only.
        service.setClock(controlledClock);
    }
    void TearDown() override { platform::fixture::deleteRegKey("Software\\Orvendel"); }

    // The settings are written first and init runs last, so init picks up the new name; the user
    // and password come from the SQLite source either way.
    void useDataSource(const std::string& name) {
        const dbtest::DataSource& sqlite = dbtest::dataSource(dbtest::Driver::Sqlite);
        platform::fixture::setRegString(kCommon, "ODBC DSN", name);
        platform::fixture::setRegString(kCommon, "ODBC ID", sqlite.user);
        platform::fixture::setRegString(kCommon, "ODBC PW", sqlite.password);
        service.init();
    }

    // Reads today's log of the given kind from logs/<year><month>/<year><month><day>_<kind>.log
    // and splits it at CRLF.
    std::vector<std::string> sqlLines(const char* kind = "SQL") {
        platform::LocalTime t = platform::localNow();
        char month[16], day[32];
        std::snprintf(month, sizeof month, "%4d%02d", t.year, t.month);
        std::snprintf(day, sizeof day, "%4d%02d%02d_%s.log", t.year, t.month, t.day, kind);
        std::string text = readFile(joinPath(joinPath(logs, month), day));
        std::vector<std::string> lines;
        for (size_t at = 0; at < text.size();) {
            size_t end = text.find("\r\n", at);
            // A last line without CRLF runs to the end of the text.
            if (end == std::string::npos) end = text.size();
            // The prefix is 23 characters: 19 of date and time, then the 4 of " >> ".
            lines.push_back(text.substr(at + 23, end - at - 23));  // without "YYYY-MM-DD hh:mm:ss >> "
            at = end + 2;
        }
        return lines;
    }

    // Cycles every 10 ms of the controlled clock, as the loop with the default period.
    void cyclesFor(uint32_t spanMs) {
        // 300000 ms gives 30000 cycles, each run after the clock moves 10 ms.
        for (uint32_t t = 0; t < spanMs; t += 10) {
            g_nowMs += 10;
            service.runCycle();
        }
    }

    std::string root, markers, logs;
    SyncService service;
};

}  // namespace

TEST_F(OutageRegistry, FiveMinutesWithoutDatabaseMakeFewLinesAndAttemptsAndTheMarkerWaits) {
    const std::string marker = joinPath(markers, "notamarker.msg");
    platform::createEmptyFile(marker);
    // The first cycle runs at 1010 ms, and the retry's timing counts from that attempt.
    g_nowMs = 1000;
    size_t mark = dbtest::Trace::mark();
    ::testing::internal::CaptureStdout();
    cyclesFor(300000);
    std::string console = ::testing::internal::GetCapturedStdout();

    std::vector<std::string> calls = dbtest::Trace::functionsSince(mark);
    // 39 = 1 + 15 + 6 + 6 + 6 attempts accounted for by the five lines, plus 5 more at 10 s
    // spacing after the last line, which the span ends before reporting.
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "SQLConnect"), 39) << "instead of 30,000";
    std::vector<std::string> lines = sqlLines();
    EXPECT_EQ(lines, (std::vector<std::string>{"Can't connect ODBC",
                                               "Can't connect ODBC (15 attempts since the last line)",
                                               "Can't connect ODBC (6 attempts since the last line)",
                                               "Can't connect ODBC (6 attempts since the last line)",
                                               "Can't connect ODBC (6 attempts since the last line)"}));
    // Each with the driver's reason in the Error log.
    std::vector<std::string> reasons = sqlLines("Error");
    // One reason per SQL line, written to the Error log beside it.
    EXPECT_EQ(reasons.size(), 5u);
    const std::string why = "Can't connect ODBC to uasync_test_no_such_source: SQLSTATE ";
    for (const std::string& line : reasons) {
        EXPECT_EQ(line.compare(0, why.size(), why), 0) << line;
        // Seven covers at least the five-character SQLSTATE and a separator, so a message must
        // follow.
        EXPECT_GT(line.size(), why.size() + 7) << "a state and a message: " << line;
    }
    // Ten newlines, twice the five SQL lines, rather than one or more per attempt.
    EXPECT_EQ(std::count(console.begin(), console.end(), '\n'), 10) << console;
    EXPECT_TRUE(platform::fileExists(marker)) << "markers wait untouched";
    // No ErrorData folder yet, so nothing was handled during the outage.
    EXPECT_FALSE(platform::fileExists(joinPath(logs, "ErrorData")));

    // Back: the next attempt (within 10 s) connects, and the marker is handled once.
    useDataSource(dbtest::dataSource(dbtest::Driver::Sqlite).name);
    // Ten seconds of cycles cover the longest wait, so one attempt falls inside.
    cyclesFor(10000);
    lines = sqlLines();
    ASSERT_EQ(lines.size(), 7u);
    EXPECT_EQ(lines[5], "ODBC is back after 39 failed attempts");
    EXPECT_EQ(lines[6], "Connect ODBC succeed");
    EXPECT_FALSE(platform::fileExists(marker));
    // Once handled, the marker ends up in the ErrorData folder under the log folder.
    EXPECT_TRUE(platform::fileExists(joinPath(joinPath(logs, "ErrorData"), "notamarker.msg")));

    // The outage is over: the next marker is taken at the next cycle, on the connection
    // kept open.
    platform::createEmptyFile(marker);
    cyclesFor(10);
    // No new SQL line: no connect was logged, the connection from the end of the outage is reused.
    EXPECT_EQ(sqlLines().size(), 7u);
    EXPECT_FALSE(platform::fileExists(marker));
}
