/*
 * Tests how SyncService writes its log. The Log Path registry value is set before init. writeLog
 * then puts each message of a file kind into that day's file under root/YYYYMM/YYYYMMDD_<kind>.log
 * as "YYYY-MM-DD hh:mm:ss >> message" with CRLF, and echoes each line to stdout with LF only.
 * Other kinds only echo. The tests also cover a missing or blocked root, ageOutLogs under Log Keep
 * Days, escaping of control bytes, ordering across threads, and a file that is full or cannot be
 * opened, which is reported once. The fixture removes the whole Orvendel key before and after each
 * test, so settings never carry over.
 */
#include "platform/clock.h"
#include "platform/files.h"
#include "platform/files_fixture.h"
#include "platform/registry_fixture.h"
#include "sync/SyncService.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <ctime>
#include <regex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

using namespace testsupport;

namespace {

// Each test gets a fresh scratch root and its own SyncService.
struct ServiceLogRegistry : ::testing::Test {
    void SetUp() override {
        platform::fixture::deleteRegKey("Software\\Orvendel");
        root = scratchFolder("service-log");
    }
    void TearDown() override { platform::fixture::deleteRegKey("Software\\Orvendel"); }

    // The registry value is written before init, which is where the service reads its settings; a
    // later change needs another init or a new SyncService.
    void useLogRoot(const std::string& path) {
        platform::fixture::setRegString("Software\\Orvendel\\UA Profile", "Log Path", path);
        service.init();
    }

    // The day's file of a kind, as named by the date of `t`.
    std::string dayFile(const platform::LocalTime& t, const char* suffix) {
        // Builds the expected paths from the date. For example, 2006-05-23 with suffix "SQL" gives
        // root/200605/20060523_SQL.log.
        char month[16], day[32];
        std::snprintf(month, sizeof month, "%4d%02d", t.year, t.month);
        std::snprintf(day, sizeof day, "%4d%02d%02d_%s.log", t.year, t.month, t.day, suffix);
        return joinPath(joinPath(root, month), day);
    }

    std::string root;
    SyncService service;
};

// The stamp is 19 characters; with " >> " the prefix is 23 characters, the offset messagesOf
// skips.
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
    // Times are taken before and after the writes; if midnight fell between them, the day file
    // cannot be named surely, so the test skips.
    if (before.day != after.day) GTEST_SKIP() << "the day changed during the test";

    std::string sql = readFile(dayFile(before, "SQL"));
    std::smatch m;
    ASSERT_TRUE(std::regex_search(sql, m, kStampedLine));
    // The first stamped prefix must start the file. No header or byte order mark may come before
    // it.
    EXPECT_EQ(m.position(0), 0);
    std::string stamp = sql.substr(0, 19);
    EXPECT_EQ(stamp.substr(0, 4), std::to_string(before.year));
    EXPECT_TRUE(std::regex_match(sql, std::regex(R"(.{19} >> Close ODBC\r\n.{19} >> 100% of 0101234567\r\n)")))
        << sql;
    EXPECT_TRUE(std::regex_match(readFile(dayFile(before, "UAProfile")),
                                 std::regex(R"(.{19} >> MinToMdn\(\) - failed\r\n)")));
    EXPECT_TRUE(std::regex_match(readFile(dayFile(before, "Error")), std::regex(R"(.{19} >> bad marker\r\n)")));
    // Exactly four echoed lines, each with LF only, one for each writeLog call including the file
    // kinds.
    EXPECT_TRUE(std::regex_match(echoed, std::regex(R"((.{19} >> [^\r\n]+\n){4})"))) << echoed;
    EXPECT_NE(echoed.find(" >> 100% of 0101234567\n"), std::string::npos);
}

TEST(ServiceLogStamp, FieldsInOrderWithLeadingZeros) {
    // Takes year, month, day, hour, minute and second in that order and zero-pads each to its
    // width.
    EXPECT_EQ(SyncService::formatTimestamp({2006, 5, 23, 14, 3, 7}), "2006-05-23 14:03:07");
    EXPECT_EQ(SyncService::formatTimestamp({2027, 1, 2, 0, 0, 9}), "2027-01-02 00:00:09");
}

TEST_F(ServiceLogRegistry, OtherKindsOnlyEcho) {
    useLogRoot(root);
    ::testing::internal::CaptureStdout();
    // A kind other than kLogSql, kLogUAProfile and kLogError.
    service.writeLog("console only", 3);
    std::string echoed = ::testing::internal::GetCapturedStdout();
    EXPECT_NE(echoed.find(" >> console only\n"), std::string::npos);
    // Only "." and ".." may be listed, so the echo-only kind created no month folder or file.
    for (const platform::FolderEntry& e : platform::listFolder(root, "*"))
        EXPECT_TRUE(e.name == "." || e.name == "..") << "unexpected " << e.name;
}

TEST_F(ServiceLogRegistry, AMissingRootIsMadeWithItsParents) {
    // Two levels below the root are missing, so the service must create the parents as well.
    std::string missing = joinPath(joinPath(root, "missing"), "log");
    useLogRoot(missing);
    platform::LocalTime before = platform::localNow();
    ::testing::internal::CaptureStdout();
    service.writeLog("Connect ODBC succeed", kLogSql);
    std::string echoed = ::testing::internal::GetCapturedStdout();
    EXPECT_NE(echoed.find(" >> Connect ODBC succeed\n"), std::string::npos);
    if (before.day != platform::localNow().day) GTEST_SKIP() << "the day changed during the test";
    // Points root at the made folder so dayFile builds the path beneath it.
    root = missing;
    EXPECT_TRUE(std::regex_match(readFile(dayFile(before, "SQL")), std::regex(R"(.{19} >> Connect ODBC succeed\r\n)")));
}

TEST_F(ServiceLogRegistry, ARootThatCannotBeMadeLosesTheFileLineButStillEchoes) {
    // A plain file stands where a folder of the log root would have to be created.
    std::string blocked = joinPath(root, "file");
    writeFile(blocked, "in the way");
    useLogRoot(joinPath(blocked, "log"));
    ::testing::internal::CaptureStdout();
    service.writeLog("Connect ODBC succeed", kLogSql);
    std::string echoed = ::testing::internal::GetCapturedStdout();
    EXPECT_NE(echoed.find(" >> Connect ODBC succeed\n"), std::string::npos);
    // The blocking file keeps its content; the failed creation left it untouched.
    EXPECT_EQ(readFile(blocked), "in the way");
}

namespace {

// The local date `days` days before now.
platform::LocalTime daysAgo(int days) {
    // Subtracts whole days in seconds and reads the local date; the hour is fixed at noon, since
    // only the date names a file.
    std::time_t then = std::time(nullptr) - static_cast<std::time_t>(days) * 86400;
    std::tm* t = std::localtime(&then);
    return platform::LocalTime{t->tm_year + 1900, t->tm_mon + 1, t->tm_mday, 12, 0, 0};
}

// The messages of a log file's lines, without their time stamps; text after the last
// line end counts as a line of its own.
std::vector<std::string> messagesOf(const std::string& text) {
    std::vector<std::string> messages;
    for (size_t at = 0; at < text.size();) {
        size_t end = text.find("\r\n", at);
        if (end == std::string::npos) end = text.size();
        // Skips the 23-character prefix. A line shorter than that yields an empty message, because
        // the start is capped at the line's end.
        messages.push_back(text.substr(std::min(at + 23, end), end - std::min(at + 23, end)));
        at = end + 2;
    }
    return messages;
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
    // 200001 holds only old daily files. 200002 also holds a foreign file, so the folder must
    // stay.
    std::string old = joinPath(root, "200001");
    std::string mixed = joinPath(root, "200002");
    // A file counts as a log only with a kind suffix inside the month folder its date names. The
    // misplaced 20000101_SQL.log and the root-level copy stay.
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
        // Creates each file's parent folder first; several cases share one folder.
        platform::createFolders(c.path.substr(0, c.path.find_last_of(platform::kPathSeparator)));
        writeFile(c.path, "x");
    }
    // With Log Keep Days 0 nothing may be deleted, whatever its age.
    platform::fixture::setRegDword("Software\\Orvendel\\UA Profile", "Log Keep Days", 0);
    useLogRoot(root);
    service.ageOutLogs();
    for (const Case& c : cases) EXPECT_TRUE(platform::fileExists(c.path)) << "Log Keep Days 0 keeps all: " << c.what;

    platform::fixture::setRegDword("Software\\Orvendel\\UA Profile", "Log Keep Days", 30);
    // A new SyncService, so init reads the new value of 30.
    SyncService aging;
    aging.init();
    aging.ageOutLogs();
    for (const Case& c : cases) EXPECT_EQ(!platform::fileExists(c.path), c.deleted) << c.what;
    // The emptied month folder itself is removed, not only its files.
    EXPECT_TRUE(platform::listFolder(old, "*").empty() && !platform::fileExists(old)) << "the emptied month folder goes";
    EXPECT_TRUE(platform::fileExists(mixed)) << "a month folder with foreign files stays";
}

// What a server sent goes into a line as its bytes, but a control byte cannot end the
// line or begin one of its own: a model cannot forge a line of the log.
TEST_F(ServiceLogRegistry, ControlBytesInAMessageAreEscapedAndTheLineStaysOne) {
    useLogRoot(root);
    platform::LocalTime before = platform::localNow();
    // CR and LF become the texts \r and \n. Other control bytes, tab and DEL included, become \x
    // with two upper-case hex digits. Bytes above 0x7F pass through unchanged.
    const std::pair<std::string, std::string> cases[] = {
        {"X\r\n2026-12-13 00:00:00 >> y", "X\\r\\n2026-12-13 00:00:00 >> y"},
        {"tab\there, bell\x07, esc\x1b[2J, del\x7f", "tab\\x09here, bell\\x07, esc\\x1B[2J, del\\x7F"},
        {"\xbc\xba\xb0\xf8 M100 C:\\path", "\xbc\xba\xb0\xf8 M100 C:\\path"},
    };
    ::testing::internal::CaptureStdout();
    for (const auto& c : cases) service.writeLog(c.first.c_str(), kLogSql);
    std::string echoed = ::testing::internal::GetCapturedStdout();
    if (before.day != platform::localNow().day) GTEST_SKIP() << "the day changed during the test";
    std::vector<std::string> expected;
    for (const auto& c : cases) expected.push_back(c.second);
    EXPECT_EQ(messagesOf(readFile(dayFile(before, "SQL"))), expected);
    // Three messages give exactly three echoed lines; the escaped CRLF made no extra line.
    EXPECT_EQ(std::count(echoed.begin(), echoed.end(), '\n'), 3) << echoed;
    EXPECT_NE(echoed.find(" >> X\\r\\n2026-12-13 00:00:00 >> y\n"), std::string::npos) << echoed;
    // The console line ends with LF only, and no CR may remain even from the message.
    EXPECT_EQ(echoed.find('\r'), std::string::npos);
}

namespace {

// A local time that moves one second at every reading.
std::atomic<int> g_readings{0};
// Reading n gives n seconds after midnight. For example, n=3661 gives 01:01:01. The atomic counter
// gives every reading its own second within one day.
platform::LocalTime movingTime() {
    int n = g_readings++;
    return platform::LocalTime{2026, 12, 13, n / 3600 % 24, n / 60 % 60, n % 60};
}

}  // namespace

// Lines written by several threads at once appear in the order of their time stamps.
TEST_F(ServiceLogRegistry, LinesOfSeveralThreadsAreInTheOrderOfTheirStamps) {
    useLogRoot(root);
    // Replaces the service's clock, so every stamp differs from every other.
    service.setLocalTime(movingTime);
    g_readings = 0;
    ::testing::internal::CaptureStdout();
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([this] {
            for (int i = 0; i < 400; ++i) service.writeLog("line", kLogConsole);
        });
    for (std::thread& t : threads) t.join();
    std::string echoed = ::testing::internal::GetCapturedStdout();
    std::vector<std::string> stamps;
    // Collects the first 19 characters of each echoed line, which is its stamp.
    for (size_t at = 0, end; (end = echoed.find('\n', at)) != std::string::npos; at = end + 1)
        stamps.push_back(echoed.substr(at, 19));
    ASSERT_EQ(stamps.size(), 1600u);
    // Strictly rising stamps hold only if each line is written in the same turn in which its time
    // was read.
    for (size_t i = 1; i < stamps.size(); ++i) ASSERT_LT(stamps[i - 1], stamps[i]) << "line " << i;
}

// A line the disk cannot take whole leaves nothing behind: the next line starts a line
// of its own. The failure is named once, with the system's reason.
TEST_F(ServiceLogRegistry, ALineThatDoesNotFitLeavesNoFragment) {
    useLogRoot(root);
    platform::LocalTime before = platform::localNow();
    const std::string sql = dayFile(before, "SQL");
    ASSERT_TRUE(platform::createFolders(sql.substr(0, sql.rfind(platform::kPathSeparator))));
    // The earlier line already fills the file to the limit set below, apart from its CRLF and 10
    // bytes.
    const std::string earlier = "2026-12-13 00:00:00 >> " + std::string(2000, 'f');
    writeFile(sql, earlier + "\r\n");
    ::testing::internal::CaptureStdout();
    {
        // Room for 10 more bytes: the captured console stays well below.
        platform::fixture::FileSizeLimit full(earlier.size() + 2 + 10);
        // The capture is ended before skipping, so stdout is not left redirected.
        if (!full.holds()) {
            ::testing::internal::GetCapturedStdout();
            GTEST_SKIP() << "no file size limit on this system";
        }
        // Neither line fits in 10 bytes. Both must be dropped whole, and only the first failure is
        // reported.
        service.writeLog("0111234525 : DB Update Failed", kLogSql);
        service.writeLog("0111234526 : DB Update Failed", kLogSql);
    }
    // The limit has ended with its scope, so this line is written whole on a line of its own.
    service.writeLog("0111234527 : DB Updated... 01012345678, M1", kLogSql);
    std::string echoed = ::testing::internal::GetCapturedStdout();
    if (before.day != platform::localNow().day) GTEST_SKIP() << "the day changed during the test";
    // The file keeps only the earlier line and the last one, with no fragment of the failed two.
    EXPECT_EQ(messagesOf(readFile(sql)),
              (std::vector<std::string>{std::string(2000, 'f'), "0111234527 : DB Updated... 01012345678, M1"}));
    // The report names the day's file and is followed by the system's reason.
    const std::string said = " >> Log file " + sql + " cannot be written: ";
    size_t first = echoed.find(said);
    ASSERT_NE(first, std::string::npos) << echoed;
    EXPECT_EQ(echoed.find(said, first + 1), std::string::npos) << "said once";
    // The reason must not be empty; a ';' right after the colon would mean it is missing.
    EXPECT_NE(echoed.substr(first + said.size(), 1), ";") << "with a reason";
    EXPECT_NE(echoed.find(" >> 0111234526 : DB Update Failed\n"), std::string::npos) << "still on the console";
}

// A day's file that cannot be opened (here a folder stands in its place; on Windows
// also a file another program holds without write sharing) is named once in the Error
// log, with the system's reason; once it can be written again, so can the next failure.
TEST_F(ServiceLogRegistry, AFileThatCannotBeOpenedIsNamedOnceWithItsReason) {
    useLogRoot(root);
    platform::LocalTime before = platform::localNow();
    const std::string sql = dayFile(before, "SQL");
    // A folder created at the file's own path, so the file cannot be opened.
    ASSERT_TRUE(platform::createFolders(sql));
    ::testing::internal::CaptureStdout();
    // Both writes fail, but only one report may go to the Error log.
    service.writeLog("Connect ODBC succeed", kLogSql);
    service.writeLog("Close ODBC", kLogSql);
    // With the folder gone, the next write succeeds, and a later failure may be reported again.
    platform::removeFolder(sql);
    service.writeLog("Connect ODBC succeed", kLogSql);
    {
        // Holding a file without write sharing is possible only on Windows; elsewhere nothing is
        // held.
        platform::fixture::HeldFile held(sql);
        EXPECT_EQ(held.holds(), platform::kPathSeparator == '\\') << "sharing modes are Windows'";
        service.writeLog("Close ODBC", kLogSql);
        // A second write while the file is held, to check that this failure is also reported once.
        if (held.holds()) service.writeLog("Close ODBC", kLogSql);
    }
    service.writeLog("Connect ODBC succeed", kLogSql);
    ::testing::internal::GetCapturedStdout();
    if (before.day != platform::localNow().day) GTEST_SKIP() << "the day changed during the test";

    std::vector<std::string> errors = messagesOf(readFile(dayFile(before, "Error")));
    const std::string said = "Log file " + sql + " cannot be written: ";
    ASSERT_GE(errors.size(), 1u);
    for (const std::string& line : errors) {
        EXPECT_EQ(line.compare(0, said.size(), said), 0) << line;
        EXPECT_NE(line.substr(said.size(), 1), ";") << "with a reason: " << line;
    }
    std::vector<std::string> written = messagesOf(readFile(sql));
    // Two reports mean the held file also failed. Then both Close ODBC lines are missing from the
    // file; otherwise only the first is.
    if (errors.size() == 2) {  // the held file too
        EXPECT_EQ(written, (std::vector<std::string>{"Connect ODBC succeed", "Connect ODBC succeed"}));
    } else {
        EXPECT_EQ(errors.size(), 1u);
        EXPECT_EQ(written, (std::vector<std::string>{"Connect ODBC succeed", "Close ODBC", "Connect ODBC succeed"}));
    }
}
