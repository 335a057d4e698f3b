// A log root that cannot hold what the service writes: missing folders are made with
// their parents, and a failed marker whose error copy cannot be made stays in place.
#include "platform/files.h"
#include "platform/registry_fixture.h"
#include "sync/SyncService.h"
#include "test_db_support.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <cstdio>
#include <string>

using namespace testsupport;

namespace {

uint32_t g_nowMs = 0;
uint32_t testClock() { return g_nowMs; }

const char* const kCommon = "Software\\Orvendel\\Common";
const char* const kUAProfile = "Software\\Orvendel\\UA Profile";

struct KeptMarkerRegistry : ::testing::Test {
    void SetUp() override {
        const dbtest::OdbcFolder& odbc = dbtest::odbcFolder();
        if (!odbc.seenByDriverManager) GTEST_SKIP() << odbc.problem;
        platform::fixture::deleteRegKey("Software\\Orvendel");
        root = scratchFolder("kept-markers");
        markers = joinPath(root, "in");
        platform::createFolder(markers);
        const dbtest::DataSource& sqlite = dbtest::dataSource(dbtest::Driver::Sqlite);
        platform::fixture::setRegString(kCommon, "ODBC DSN", sqlite.name);
        platform::fixture::setRegString(kCommon, "Main Path", markers);
    }
    void TearDown() override { platform::fixture::deleteRegKey("Software\\Orvendel"); }

    void useLogRoot(const std::string& path) {
        logs = path;
        platform::fixture::setRegString(kUAProfile, "Log Path", path);
        service.init();
        service.setClock(testClock);
    }

    std::string dayFile(const char* kind) {
        platform::LocalTime t = platform::localNow();
        char month[16], day[32];
        std::snprintf(month, sizeof month, "%4d%02d", t.year, t.month);
        std::snprintf(day, sizeof day, "%4d%02d%02d_%s.log", t.year, t.month, t.day, kind);
        return joinPath(joinPath(logs, month), day);
    }

    std::string cycle() {
        ::testing::internal::CaptureStdout();
        service.runCycle();
        return ::testing::internal::GetCapturedStdout();
    }

    std::string root, markers, logs;
    SyncService service;
};

}  // namespace

TEST_F(KeptMarkerRegistry, AMissingLogRootIsMadeWithItsParentsForLinesAndCopies) {
    useLogRoot(joinPath(joinPath(joinPath(root, "a"), "b"), "log"));
    platform::createEmptyFile(joinPath(markers, "notamarker.msg"));
    cycle();

    EXPECT_NE(readFile(dayFile("SQL")).find(" >> Connect ODBC succeed\r\n"), std::string::npos);
    EXPECT_TRUE(platform::fileExists(joinPath(joinPath(logs, "ErrorData"), "notamarker.msg")));
    EXPECT_FALSE(platform::fileExists(joinPath(markers, "notamarker.msg")));
}

TEST_F(KeptMarkerRegistry, AFailedMarkerWithoutItsCopyIsKeptNamedAndTriedAgain) {
    useLogRoot(joinPath(root, "log"));
    platform::createFolder(logs);
    writeFile(joinPath(logs, "ErrorData"), "a file in the way");
    platform::createEmptyFile(joinPath(markers, "notamarker.msg"));
    platform::createEmptyFile(joinPath(markers, "nomarker2.msg"));
    const std::string line = " >> notamarker.msg : the error copy could not be made, the marker is kept";

    std::string console = cycle();
    EXPECT_NE(console.find(line + "\n"), std::string::npos) << console;
    EXPECT_NE(readFile(dayFile("Error")).find(line + "\r\n"), std::string::npos) << "the Error log is writable";
    EXPECT_TRUE(platform::fileExists(joinPath(markers, "notamarker.msg")));
    EXPECT_TRUE(platform::fileExists(joinPath(markers, "nomarker2.msg")));

    // Tried again one polling period later, and gone once its copy could be made.
    platform::deleteFile(joinPath(logs, "ErrorData"));
    g_nowMs += 10;
    console = cycle();
    EXPECT_EQ(console.find("the marker is kept"), std::string::npos) << console;
    EXPECT_FALSE(platform::fileExists(joinPath(markers, "notamarker.msg")));
    EXPECT_FALSE(platform::fileExists(joinPath(markers, "nomarker2.msg")));
    EXPECT_TRUE(platform::fileExists(joinPath(joinPath(logs, "ErrorData"), "notamarker.msg")));
}

TEST_F(KeptMarkerRegistry, ALogRootThatIsAFileKeepsTheMarkerAndStillSaysSoOnTheConsole) {
    useLogRoot(joinPath(root, "log"));
    writeFile(logs, "not a folder");
    platform::createEmptyFile(joinPath(markers, "notamarker.msg"));

    std::string console = cycle();
    EXPECT_NE(console.find(" >> notamarker.msg : the error copy could not be made, the marker is kept\n"),
              std::string::npos)
        << console;
    EXPECT_TRUE(platform::fileExists(joinPath(markers, "notamarker.msg")));
    EXPECT_EQ(readFile(logs), "not a folder");
}

// Every marker the folder holds is reached, whatever its name or the length of its path,
// and only names that end in ".msg" are markers: "x.msgtmp" (whose short 8.3 name on
// Windows ends in ".MSG") is a producer's file in the making and stays.
TEST_F(KeptMarkerRegistry, EveryMarkerIsReachedAndOnlyLongNamesEndingInMsgCount) {
    useLogRoot(joinPath(root, "log"));
    const std::string outsideCodePage = "\xe0\xa4\x95\xe2\x82\xac_notamarker.msg";  // DEVANAGARI KA, EURO SIGN
    // About 300 characters, past MAX_PATH (260), with no name longer than a file system
    // takes (255), wherever the test's folder lies.
    const size_t longPath = 300;
    ASSERT_LT(markers.size() + 40, longPath);
    const size_t nameLength = std::min<size_t>(255, longPath - markers.size() - 1);
    std::string longName = std::string(nameLength - 4, 'n') + ".msg";
    const std::string inTheMaking = "member_phone_mdn_model_01012345678.msgtmp";
    for (const std::string& name : {outsideCodePage, longName, inTheMaking})
        ASSERT_TRUE(platform::createEmptyFile(joinPath(markers, name))) << name;
    ASSERT_GT(joinPath(markers, longName).size(), 260u);

    cycle();
    for (const std::string& name : {outsideCodePage, longName}) {
        SCOPED_TRACE(name.substr(0, 20));
        EXPECT_FALSE(platform::fileExists(joinPath(markers, name))) << "processed and deleted";
        EXPECT_TRUE(platform::fileExists(joinPath(joinPath(logs, "ErrorData"), name))) << "its error copy";
    }
    EXPECT_TRUE(platform::fileExists(joinPath(markers, inTheMaking)));
}
