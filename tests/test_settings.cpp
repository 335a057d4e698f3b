/*
 * Tests that SyncService::init reads its settings from the Common and UA Profile registry keys,
 * and that it falls back to built-in defaults when a key or value is missing, empty, oversized or
 * of the wrong type. The fixture deletes the whole settings tree before and after each test, so
 * values written by one test never reach the next. TearDown also resets the client's server hosts
 * and log settings, because init writes them. The view tests write different values into the
 * 32-bit and 64-bit registry views and check which view the build reads, which depends on its
 * pointer width. The last two tests run init and then either start a stopped loop or call
 * reportSettings, capturing stdout and searching the Error logs for the line that names each
 * refused value.
 */
#include "platform/files.h"
#include "platform/registry.h"
#include "platform/registry_fixture.h"
#include "profile_client/client_config.h"
#include "profile_client/client_log.h"
#include "sync/SyncService.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

using namespace testsupport;

namespace {

// In the tests, Common carries the database, account and Main Path values, and UA Profile carries
// the timers, log path, servers and ranged dwords.
const char* const kCommon = "Software\\Orvendel\\Common";
const char* const kUAProfile = "Software\\Orvendel\\UA Profile";

// SetUp deletes the tree, so a test sees neither key unless it writes one. TearDown sets the
// servers back to loopback and the client log back to level 0 with an empty path, because init
// writes those globals.
struct SettingsRegistry : ::testing::Test {
    void SetUp() override { platform::fixture::deleteRegKey("Software\\Orvendel"); }
    void TearDown() override {
        platform::fixture::deleteRegKey("Software\\Orvendel");
        client_set_servers("127.0.0.1", "127.0.0.1");
        client_log_configure(0, "");
    }
};

// Whether a day's Error log under the log root holds `line`.
bool errorLogHolds(const std::string& logRoot, const std::string& line) {
    // Logs sit one folder down, in folders matching "2*", as files ending "_Error.log". Each file
    // is read whole and searched, so the result is true if any day in any such folder holds the
    // line.
    for (const platform::FolderEntry& month : platform::listFolder(logRoot, "2*"))
        for (const platform::FolderEntry& log : platform::listFolder(joinPath(logRoot, month.name), "*_Error.log"))
            if (readFile(joinPath(joinPath(logRoot, month.name), log.name)).find(line) != std::string::npos) return true;
    return false;
}

}  // namespace

// With both keys absent the defaults are: empty ODBC fields, the built-in account, the program's
// folder for both Main Path and Log Path, a Sync Timer of 10, and no metrics file.
TEST_F(SettingsRegistry, NeitherKeyExistsGivesTheDefaults) {
    SyncService service;
    service.init();
    EXPECT_STREQ(service.getOdbcDsn(), "");
    EXPECT_STREQ(service.getOdbcId(), "");
    EXPECT_STREQ(service.getOdbcPw(), "");
    EXPECT_STREQ(service.getUaProfileId(), "83764");
    EXPECT_STREQ(service.getUaProfilePw(), "tarnik52");
    EXPECT_EQ(std::string(service.getMainPath()), binaryFolder());
    EXPECT_EQ(std::string(service.getLogPath()), binaryFolder());
    EXPECT_EQ(service.getSyncTimer(), 10u);
    EXPECT_STREQ(service.getMetricsFile(), "") << "no metrics file";
}

// Every string is taken exactly as stored, and the trailing backslash is not stripped. Log Path is
// not written here, so it follows Main Path. Sync Timer is written as a dword, so 5000 is read
// back.
TEST_F(SettingsRegistry, ConfiguredValuesAreUsedAsTheyStand) {
    platform::fixture::setRegString(kCommon, "ODBC DSN", "subscribers");
    platform::fixture::setRegString(kCommon, "ODBC ID", "sync");
    platform::fixture::setRegString(kCommon, "ODBC PW", "secret");
    platform::fixture::setRegString(kCommon, "UA Profile ID", "acct");
    platform::fixture::setRegString(kCommon, "UA Profile PW", "pw");
    platform::fixture::setRegString(kCommon, "Main Path", "D:\\in\\");
    platform::fixture::setRegDword(kUAProfile, "Sync Timer", 5000);
    SyncService service;
    service.init();
    EXPECT_STREQ(service.getOdbcDsn(), "subscribers");
    EXPECT_STREQ(service.getOdbcId(), "sync");
    EXPECT_STREQ(service.getOdbcPw(), "secret");
    EXPECT_STREQ(service.getUaProfileId(), "acct");
    EXPECT_STREQ(service.getUaProfilePw(), "pw");
    EXPECT_STREQ(service.getMainPath(), "D:\\in\\") << "a trailing separator is kept";
    EXPECT_STREQ(service.getLogPath(), "D:\\in\\") << "logs go under the main path";
    EXPECT_EQ(service.getSyncTimer(), 5000u);
}

// Each bad value falls back on its own: the empty ID and the 16-character password take the
// built-in account, and the 257-character DSN becomes empty. The binary Sync Timer gives 10. Log
// Path is kept as stored while the unset Main Path becomes the program's folder.
TEST_F(SettingsRegistry, EmptyOrOversizedValuesFallBackToDefaults) {
    platform::fixture::setRegString(kCommon, "UA Profile ID", "");
    platform::fixture::setRegString(kCommon, "UA Profile PW", "0123456789abcdef");  // 16: beyond the field
    platform::fixture::setRegString(kCommon, "ODBC DSN", std::string(257, 'd'));
    platform::fixture::setRegString(kUAProfile, "Log Path", "/var/log/uasync");
    platform::fixture::setRegBinary(kUAProfile, "Sync Timer", "12345");
    SyncService service;
    service.init();
    EXPECT_STREQ(service.getUaProfileId(), "83764");
    EXPECT_STREQ(service.getUaProfilePw(), "tarnik52");
    EXPECT_STREQ(service.getOdbcDsn(), "");
    EXPECT_STREQ(service.getLogPath(), "/var/log/uasync");
    EXPECT_EQ(std::string(service.getMainPath()), binaryFolder());
    EXPECT_EQ(service.getSyncTimer(), 10u);
}

// init copies Profile Server into profile_server_host and also into the realm and the URL prefix.
// Mapping Server goes into mapping_server_host, and the two client log values go into the client
// log globals.
TEST_F(SettingsRegistry, ClientServersAndLogComeFromTheProfileKey) {
    platform::fixture::setRegString(kUAProfile, "Profile Server", "profile.example.test");
    platform::fixture::setRegString(kUAProfile, "Mapping Server", "127.0.0.9");
    platform::fixture::setRegDword(kUAProfile, "Client Log Level", 2);
    platform::fixture::setRegString(kUAProfile, "Client Log Path", "client.log");
    SyncService service;
    service.init();
    EXPECT_STREQ(profile_server_host, "profile.example.test");
    EXPECT_STREQ(mapping_server_host, "127.0.0.9");
    EXPECT_NE(std::string(client_realm()).find("profile.example.test"), std::string::npos);
    EXPECT_STREQ(client_profile_url_prefix(), "http://profile.example.test/");
    EXPECT_EQ(client_log_level, 2);
    EXPECT_STREQ(client_log_path, "client.log");
}

namespace {

using platform::fixture::RegView;

// Which key each view holds: every view writes "dsn<bits>" and a polling period of
// <bits> milliseconds, so the values tell which view was read.
struct ViewCase {
    const char* what;
    // A key is written in each view listed here; a key whose list is empty is absent in both
    // views.
    std::vector<RegView> commonIn, profileIn;
    // bits64 holds the expectations for a build with 8-byte pointers and bits32 those for any
    // other build. The choice between them is made after the writes.
    struct Expected {
        const char* dsn;
        uint32_t syncTimer;
        // The exact text describeRegistry must return for the two keys.
        std::string source;
    } bits64, bits32;
};

const std::string kRead64 = "Settings read from the 64-bit registry view";
const std::string kRead32 = "Settings read from the 32-bit registry view";
// The missing-key fragments are appended after kRead32 when the 32-bit view lacks the key.
const std::string kCommonMissing =
    "; key HKEY_LOCAL_MACHINE\\Software\\Orvendel\\Common cannot be opened (error 2), whose values are the defaults";
const std::string kProfileMissing =
    "; key HKEY_LOCAL_MACHINE\\Software\\Orvendel\\UA Profile cannot be opened (error 2), whose values are the "
    "defaults";

// Both values are derived from the view: the 64-bit view gets DSN "dsn64" and Sync Timer 64, and
// the 32-bit view gets "dsn32" and 32.
void writeView(RegView view, bool common, bool profile) {
    const char* bits = view == RegView::Bits32 ? "32" : "64";
    if (common) platform::fixture::setRegString(kCommon, "ODBC DSN", std::string("dsn") + bits, view);
    if (profile) platform::fixture::setRegDword(kUAProfile, "Sync Timer", std::stoul(bits), view);
}

// The skip comes before the fixture's SetUp, so nothing is deleted on a platform with one registry
// file.
struct SettingsRegistryViews : SettingsRegistry, ::testing::WithParamInterface<ViewCase> {
    void SetUp() override {
        if (!platform::fixture::registryHasViews()) GTEST_SKIP() << "one registry file, no views";
        SettingsRegistry::SetUp();
    }
};

}  // namespace

// A 64-bit program takes a key its own view lacks from the 32-bit view, key by key; a
// 32-bit program reads its own view only, as 32-bit installations always did.
TEST_P(SettingsRegistryViews, EachProgramPrefersItsOwnView) {
    const ViewCase& c = GetParam();
    for (RegView view : {RegView::Bits32, RegView::Bits64}) {
        bool common = std::find(c.commonIn.begin(), c.commonIn.end(), view) != c.commonIn.end();
        bool profile = std::find(c.profileIn.begin(), c.profileIn.end(), view) != c.profileIn.end();
        writeView(view, common, profile);
    }
    // The pointer size decides which of the case's two expectations applies.
    const ViewCase::Expected& expected = sizeof(void*) == 8 ? c.bits64 : c.bits32;
    SyncService service;
    service.init();
    EXPECT_STREQ(service.getOdbcDsn(), expected.dsn);
    EXPECT_EQ(service.getSyncTimer(), expected.syncTimer);
    EXPECT_EQ(platform::describeRegistry({kCommon, kUAProfile}), expected.source);
}

// In CommonIn64ProfileIn32, a 64-bit build reads "dsn64" from its own view and takes Sync Timer 32
// from the 32-bit view, and the source text names that fallback. A 32-bit build lacks Common in
// its own view, so it gets an empty DSN. In Only64BitView, a 32-bit build gets the empty DSN and a
// Sync Timer of 10.
INSTANTIATE_TEST_SUITE_P(
    Cases, SettingsRegistryViews,
    ::testing::Values(
        ViewCase{"Only32BitView", {RegView::Bits32}, {RegView::Bits32}, {"dsn32", 32, kRead32}, {"dsn32", 32, kRead32}},
        ViewCase{"BothViews", {RegView::Bits32, RegView::Bits64}, {RegView::Bits32, RegView::Bits64},
                 {"dsn64", 64, kRead64}, {"dsn32", 32, kRead32}},
        ViewCase{"CommonIn64ProfileIn32", {RegView::Bits64}, {RegView::Bits32},
                 {"dsn64", 32,
                  kRead64 + "; key HKEY_LOCAL_MACHINE\\Software\\Orvendel\\UA Profile read from the 32-bit registry view"},
                 {"", 32, kRead32 + kCommonMissing}},
        ViewCase{"Only64BitView", {RegView::Bits64}, {RegView::Bits64}, {"dsn64", 64, kRead64},
                 {"", 10, kRead32 + kCommonMissing + kProfileMissing}}),
    [](const ::testing::TestParamInfo<ViewCase>& info) { return std::string(info.param.what); });

// A dword setting with a range: a stored value outside it is replaced by its default,
// with a line on the console and in the Error log when the loop starts.
TEST_F(SettingsRegistry, RangedDwordsOutsideTheirRangeTakeTheDefaultWithALineWhenTheLoopStarts) {
    // stored false means the value is not written at all; used is what the getter must return.
    struct Case {
        const char* name;
        bool stored;
        uint32_t value;
        uint32_t used;
    };
    const char* const kWorkers = "Query Workers";
    const char* const kRetry = "Retry Minutes";
    const char* const kKeep = "ODBC Keep Seconds";
    const char* const kBatch = "Commit Batch";
    // The ranges, from the expected lines, are: Commit Batch 1 to 1000 (default 1), Query Workers
    // 1 to 64 (default 1), Retry Minutes 0 to 10080 (default 0), and ODBC Keep Seconds 0 to 604800
    // (default 3600). Each range is tested at both edges, one step past them, and at 0xffffffff;
    // for example, Keep Seconds 604801 gives 3600.
    const Case cases[] = {{kBatch, false, 0, 1}, {kBatch, true, 1, 1}, {kBatch, true, 100, 100},
                          {kBatch, true, 1000, 1000}, {kBatch, true, 0, 1}, {kBatch, true, 1001, 1},
                          {kBatch, true, 0xffffffffu, 1}, {kWorkers, false, 0, 1},  {kWorkers, true, 1, 1},  {kWorkers, true, 16, 16},
                          {kWorkers, true, 64, 64}, {kWorkers, true, 0, 1},  {kWorkers, true, 65, 1},
                          {kWorkers, true, 0xffffffffu, 1}, {kRetry, false, 0, 0},  {kRetry, true, 0, 0},
                          {kRetry, true, 60, 60},  {kRetry, true, 10080, 10080}, {kRetry, true, 10081, 0},
                          {kRetry, true, 0xffffffffu, 0}, {kKeep, false, 0, 3600}, {kKeep, true, 0, 0},
                          {kKeep, true, 3600, 3600}, {kKeep, true, 604800, 604800}, {kKeep, true, 604801, 3600},
                          {kKeep, true, 0xffffffffu, 3600}};
    int index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " " + std::to_string(c.value));
        const std::string name = c.name;
        // The fixture's SetUp runs once for the whole loop, so each case clears the tree again.
        platform::fixture::deleteRegKey("Software\\Orvendel");
        // A fresh folder per case keeps errorLogHolds from finding an earlier case's line.
        std::string folder = scratchFolder("ranged-" + std::to_string(++index));
        // Main Path names a folder inside the scratch folder, and Log Path sends the logs to the
        // scratch folder itself, which errorLogHolds searches.
        platform::fixture::setRegString(kCommon, "Main Path", joinPath(folder, "none"));
        platform::fixture::setRegString(kUAProfile, "Log Path", folder);
        platform::fixture::setRegDword(kUAProfile, "Sync Timer", 0);
        if (c.stored) platform::fixture::setRegDword(kUAProfile, c.name, c.value);
        SyncService service;
        service.init();
        // The getter is picked by name, and any name not matched reads ODBC Keep Seconds.
        EXPECT_EQ(name == kWorkers ? service.getQueryWorkers()
                  : name == kRetry ? service.getRetryMinutes()
                  : name == kBatch ? service.getCommitBatch()
                                   : service.getOdbcKeepSeconds(),
                  c.used);

        // Not running: the loop ends at once, after what it says at its start.
        testing::internal::CaptureStdout();
        service.setRunning(false);
        service.run();
        std::string console = testing::internal::GetCapturedStdout();
        // The line carries the stored value, not the one used: Query Workers 65 gives "Query
        // Workers 65 is outside 1 to 64: 1 is used".
        std::string line = name + " " + std::to_string(c.value) +
                           (name == kWorkers ? " is outside 1 to 64: 1 is used"
                            : name == kRetry ? " is outside 0 to 10080: 0 is used"
                            : name == kBatch ? " is outside 1 to 1000: 1 is used"
                                             : " is outside 0 to 604800: 3600 is used");
        // A line is expected only when a value was stored and replaced. An unstored Commit Batch
        // returns 1 with no line, and a stored Keep Seconds of 0 is kept, also with no line.
        bool refused = c.stored && c.used != c.value;
        EXPECT_EQ(console.find(" >> " + line + "\n") != std::string::npos, refused) << console;
        EXPECT_EQ(errorLogHolds(folder, line), refused);
    }
}

// A value that is there but refused (too long, of the wrong type) is named when the
// work starts, on the console and in the Error log, with what is used instead; the
// first start line then does not claim the settings were read as stored.
TEST_F(SettingsRegistry, RefusedValuesAreNamedAtStartWithWhatIsUsedInstead) {
    // common picks the key; kind picks how the value is written; line is the exact text expected
    // after " >> ".
    struct Case {
        const char* name;
        bool common;
        enum { Text, Binary, Number } kind;
        std::string stored;
        const char* line;
    };
    // The limits shown are 15 characters for the password, 256 for Log Path, 259 bytes for the DSN
    // and 127 characters for Profile Server. Each case stores exactly one refused value.
    const Case cases[] = {
        {"UA Profile PW", true, Case::Text, "0123456789abcdef",
         "UA Profile PW is 16 characters long, more than the 15 it can hold: the built-in password, which the "
         "servers will likely refuse, is used instead"},
        {"UA Profile ID", true, Case::Number, "", "UA Profile ID is stored as REG_DWORD, not as a text (REG_SZ or "
                                                  "REG_EXPAND_SZ): the built-in account, which the servers will "
                                                  "likely refuse, is used instead"},
        {"Log Path", false, Case::Text, std::string(258, 'l'),
         "Log Path is 258 characters long, more than the 256 it can hold: the Main Path is used instead"},
        {"ODBC DSN", true, Case::Text, std::string(300, 'd'), "ODBC DSN is longer than 259 bytes: the empty text is used instead"},
        {"Main Path", true, Case::Binary, "/x", "Main Path is stored as REG_BINARY, not as a text (REG_SZ or "
                                               "REG_EXPAND_SZ): the program's folder is used instead"},
        {"Profile Server", false, Case::Text, std::string(128, 'h'),
         "Profile Server is 128 characters long, more than the 127 it can hold: 127.0.0.1 is used instead"},
        {"Sync Timer", false, Case::Text, "30", "Sync Timer is stored as REG_SZ, not as a number (REG_DWORD): 10 is used"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The tree is cleared per case, so each run has exactly the one refusal that the count
        // check expects.
        platform::fixture::deleteRegKey("Software\\Orvendel");
        std::string folder = scratchFolder(std::string("refused-") + c.name);
        // The logs go to the folder whichever of the two paths is refused.
        platform::fixture::setRegString(kCommon, "Main Path", folder);
        platform::fixture::setRegString(kUAProfile, "Log Path", folder);
        const char* key = c.common ? kCommon : kUAProfile;
        // A Number case ignores stored and writes dword 7, which gives a text setting the wrong
        // type.
        if (c.kind == Case::Text) platform::fixture::setRegString(key, c.name, c.stored);
        else if (c.kind == Case::Binary) platform::fixture::setRegBinary(key, c.name, c.stored);
        else platform::fixture::setRegDword(key, c.name, 7);
        SyncService service;
        service.init();
        testing::internal::CaptureStdout();
        // reportSettings alone, without run, prints the start lines checked below.
        service.reportSettings();
        std::string console = testing::internal::GetCapturedStdout();
        EXPECT_NE(console.find(std::string(" >> ") + c.line + "\n"), std::string::npos) << console;
        // With a refusal, the plain "Settings read from" start line must be replaced by the form
        // that counts the refused values.
        EXPECT_EQ(console.find("Settings read from"), std::string::npos) << console;
        EXPECT_NE(console.find("Settings read (1 refused, named below) from"), std::string::npos) << console;
        // For the Main Path case the log root is taken from getLogPath rather than from folder.
        EXPECT_TRUE(errorLogHolds(c.name == std::string("Main Path") ? std::string(service.getLogPath()) : folder, c.line));
        EXPECT_EQ(service.refusedSettings(), 1u);
    }
}
