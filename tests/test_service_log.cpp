#include "platform/clock.h"
#include "platform/files.h"
#include "platform/registry_fixture.h"
#include "sync/SyncService.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <ctime>
#include <regex>
#include <string>

using namespace testsupport;

namespace {

struct ServiceLogRegistry : ::testing::Test {
    void SetUp() override {
        platform::fixture::deleteRegKey("Software\\Orvendel");
        root = scratchFolder("service-log");
    }
    void TearDown() override { platform::fixture::deleteRegKey("Software\\Orvendel"); }

    void useLogRoot(const std::string& path) {
        platform::fixture::setRegString("Software\\Orvendel\\UA Profile", "Log Path", path);
        service.init();
    }

    // The day's file of a kind, as named by the date of `t`.
    std::string dayFile(const platform::LocalTime& t, const char* suffix) {
        char month[16], day[32];
        std::snprintf(month, sizeof month, "%4d%02d", t.year, t.month);
        std::snprintf(day, sizeof day, "%4d%02d%02d_%s.log", t.year, t.month, t.day, suffix);
        return joinPath(joinPath(root, month), day);
    }

    std::string root;
    SyncService service;
};

const std::regex kStampedLine(R"(\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2} >> )");

}  // namespace

TEST_F(ServiceLogRegistry, LinesGoToTheDayFileOfTheirKindAndToTheConsole) {
    useLogRoot(root);
    platform::LocalTime before = platform::localNow();
    ::testing::internal::CaptureStdout();
    service.writeLog("Close ODBC", kLogSql);
    service.writeLog("100% of 0101234567", kLogSql);
    service.writeLog("MinToMdn() - failed", kLogUAProfile);
    service.writeLog("bad marker", kLogError);
    std::string echoed = ::testing::internal::GetCapturedStdout();
    platform::LocalTime after = platform::localNow();
    if (before.day != after.day) GTEST_SKIP() << "the day changed during the test";

    std::string sql = readFile(dayFile(before, "SQL"));
    std::smatch m;
    ASSERT_TRUE(std::regex_search(sql, m, kStampedLine));
    EXPECT_EQ(m.position(0), 0);
    std::string stamp = sql.substr(0, 19);
    EXPECT_EQ(stamp.substr(0, 4), std::to_string(before.year));
    EXPECT_TRUE(std::regex_match(sql, std::regex(R"(.{19} >> Close ODBC\r\n.{19} >> 100% of 0101234567\r\n)")))
        << sql;
    EXPECT_TRUE(std::regex_match(readFile(dayFile(before, "UAProfile")),
                                 std::regex(R"(.{19} >> MinToMdn\(\) - failed\r\n)")));
    EXPECT_TRUE(std::regex_match(readFile(dayFile(before, "Error")), std::regex(R"(.{19} >> bad marker\r\n)")));
    EXPECT_TRUE(std::regex_match(echoed, std::regex(R"((.{19} >> [^\r\n]+\n){4})"))) << echoed;
    EXPECT_NE(echoed.find(" >> 100% of 0101234567\n"), std::string::npos);
}

TEST(ServiceLogStamp, FieldsInOrderWithLeadingZeros) {
    EXPECT_EQ(SyncService::formatTimestamp({2006, 5, 23, 14, 3, 7}), "2006-05-23 14:03:07");
    EXPECT_EQ(SyncService::formatTimestamp({2027, 1, 2, 0, 0, 9}), "2027-01-02 00:00:09");
}

TEST_F(ServiceLogRegistry, OtherKindsOnlyEcho) {
    useLogRoot(root);
    ::testing::internal::CaptureStdout();
    service.writeLog("console only", 3);
    std::string echoed = ::testing::internal::GetCapturedStdout();
    EXPECT_NE(echoed.find(" >> console only\n"), std::string::npos);
    for (const platform::FolderEntry& e : platform::listFolder(root, "*"))
        EXPECT_TRUE(e.name == "." || e.name == "..") << "unexpected " << e.name;
}

TEST_F(ServiceLogRegistry, AMissingRootIsMadeWithItsParents) {
    std::string missing = joinPath(joinPath(root, "missing"), "log");
    useLogRoot(missing);
    platform::LocalTime before = platform::localNow();
    ::testing::internal::CaptureStdout();
    service.writeLog("Connect ODBC succeed", kLogSql);
    std::string echoed = ::testing::internal::GetCapturedStdout();
    EXPECT_NE(echoed.find(" >> Connect ODBC succeed\n"), std::string::npos);
    if (before.day != platform::localNow().day) GTEST_SKIP() << "the day changed during the test";
    root = missing;
    EXPECT_TRUE(std::regex_match(readFile(dayFile(before, "SQL")), std::regex(R"(.{19} >> Connect ODBC succeed\r\n)")));
}

TEST_F(ServiceLogRegistry, ARootThatCannotBeMadeLosesTheFileLineButStillEchoes) {
    std::string blocked = joinPath(root, "file");
    writeFile(blocked, "in the way");
    useLogRoot(joinPath(blocked, "log"));
    ::testing::internal::CaptureStdout();
    service.writeLog("Connect ODBC succeed", kLogSql);
    std::string echoed = ::testing::internal::GetCapturedStdout();
    EXPECT_NE(echoed.find(" >> Connect ODBC succeed\n"), std::string::npos);
    EXPECT_EQ(readFile(blocked), "in the way");
}

namespace {

// The local date `days` days before now.
platform::LocalTime daysAgo(int days) {
    std::time_t then = std::time(nullptr) - static_cast<std::time_t>(days) * 86400;
    std::tm* t = std::localtime(&then);
    return platform::LocalTime{t->tm_year + 1900, t->tm_mon + 1, t->tm_mday, 12, 0, 0};
}

}  // namespace

// With Log Keep Days, the daily files older than that many days go, and the month
// folders they leave empty; the error folder and files the service does not write stay.
TEST_F(ServiceLogRegistry, LogsOlderThanTheirKeepDaysAreDeletedAndNothingElse) {
    struct Case {
        const char* what;
        std::string path;
        bool deleted;
    };
    std::string old = joinPath(root, "200001");
    std::string mixed = joinPath(root, "200002");
    const Case cases[] = {
        {"an old month's files", joinPath(old, "20000101_SQL.log"), true},
        {"an old month's Error log", joinPath(old, "20000131_Error.log"), true},
        {"an old daily file beside a foreign one", joinPath(mixed, "20000215_UAProfile.log"), true},
        {"a foreign file in a month folder", joinPath(mixed, "notes.log"), false},
        {"a file named like a log of another month", joinPath(mixed, "20000101_SQL.log"), false},
        {"an error copy", joinPath(joinPath(root, "ErrorData"), "member_phone_mdn_model_01101234567.msg"), false},
        {"a foreign file in the log root", joinPath(root, "20000101_SQL.log"), false},
        {"a file just beyond the kept days", dayFile(daysAgo(31), "SQL"), true},
        {"a file within the kept days", dayFile(daysAgo(29), "Error"), false},
        {"today's file", dayFile(daysAgo(0), "SQL"), false},
    };
    for (const Case& c : cases) {
        platform::createFolders(c.path.substr(0, c.path.find_last_of(platform::kPathSeparator)));
        writeFile(c.path, "x");
    }
    platform::fixture::setRegDword("Software\\Orvendel\\UA Profile", "Log Keep Days", 0);
    useLogRoot(root);
    service.ageOutLogs();
    for (const Case& c : cases) EXPECT_TRUE(platform::fileExists(c.path)) << "Log Keep Days 0 keeps all: " << c.what;

    platform::fixture::setRegDword("Software\\Orvendel\\UA Profile", "Log Keep Days", 30);
    SyncService aging;
    aging.init();
    aging.ageOutLogs();
    for (const Case& c : cases) EXPECT_EQ(!platform::fileExists(c.path), c.deleted) << c.what;
    EXPECT_TRUE(platform::listFolder(old, "*").empty() && !platform::fileExists(old)) << "the emptied month folder goes";
    EXPECT_TRUE(platform::fileExists(mixed)) << "a month folder with foreign files stays";
}
