// The console lines that begin the work: where the settings came from and which
// servers are asked.
#include "platform/event_log.h"
#include "platform/files.h"
#include "platform/registry.h"
#include "platform/registry_fixture.h"
#include "platform/service_manager.h"
#include "profile_client/client_config.h"
#include "sync/SyncService.h"
#include "uasync_version.h"

#include "test_support.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct StartReportRegistry : ::testing::Test {
    // Every test starts with no Orvendel settings at all, so one test's keys never reach the next
    // one's report.
    void SetUp() override { platform::fixture::deleteRegKey("Software\\Orvendel"); }
    void TearDown() override {
        platform::fixture::deleteRegKey("Software\\Orvendel");
        client_set_servers("127.0.0.1", "127.0.0.1");
    }

    std::string report() {
        SyncService service;
        // init runs before the capture starts, so the returned text holds only what reportSettings
        // writes.
        service.init();
        ::testing::internal::CaptureStdout();
        service.reportSettings();
        return ::testing::internal::GetCapturedStdout();
    }
};

}  // namespace

TEST_F(StartReportRegistry, NamesWhereTheSettingsCameFromAndTheHosts) {
    platform::fixture::setRegString("Software\\Orvendel\\Common", "ODBC DSN", "x");
    platform::fixture::setRegString("Software\\Orvendel\\UA Profile", "Profile Server", "profile.example.net");
    platform::fixture::setRegString("Software\\Orvendel\\UA Profile", "Mapping Server", "127.0.0.9");
    std::string console = report();
    // Only the text from " >> " onward is compared; whatever precedes it on the first line is left
    // unchecked.
    std::string first = console.substr(0, console.find('\n'));
    EXPECT_EQ(first.substr(first.find(" >> ")), " >> uasync " UASYNC_VERSION " starts") << console;
    EXPECT_NE(console.find(" >> Settings read from "), std::string::npos) << console;
    // With the Common key present, the word "defaults" appears nowhere in the report.
    EXPECT_EQ(console.find("defaults"), std::string::npos) << console;
    EXPECT_NE(console.find(" >> Profile server profile.example.net, mapping server 127.0.0.9\n"), std::string::npos)
        << console;
}

TEST_F(StartReportRegistry, AMissingKeyIsNamed) {
    // Only the UA Profile key exists here, holding an empty Mapping Server. The missing Common key
    // is named, the existing UA Profile key is not, and both servers stay at loopback.
    platform::fixture::setRegString("Software\\Orvendel\\UA Profile", "Mapping Server", "");
    std::string console = report();
    EXPECT_NE(console.find("HKEY_LOCAL_MACHINE\\Software\\Orvendel\\Common"), std::string::npos) << console;
    EXPECT_NE(console.find("whose values are the defaults\n"), std::string::npos) << console;
    EXPECT_EQ(console.find("UA Profile"), std::string::npos) << console;
    EXPECT_NE(console.find(" >> Profile server 127.0.0.1, mapping server 127.0.0.1\n"), std::string::npos)
        << console;
}

namespace {

// The service as the manager runs it: it has a status handle, so it reports as a
// service does.
struct ManagedSync : SyncService {
    // A nonzero status handle is what makes the base class report as a service does.
    ManagedSync() { statusHandle = 1; }
    bool init() override {
        bool ok = SyncService::init();
        // The name is set after the base init and is the event source the test expects; init's own
        // result is passed on unchanged.
        setName("uasync_start_report");
        return ok;
    }
};

// The path of today's Error log is the root, then a folder of the four-digit year and two-digit
// month, then a file of those digits plus the two-digit day and "_Error.log".
std::string todaysErrorLog(const std::string& root) {
    platform::LocalTime t = platform::localNow();
    char month[16], day[32];
    std::snprintf(month, sizeof month, "%4d%02d", t.year, t.month);
    std::snprintf(day, sizeof day, "%4d%02d%02d_Error.log", t.year, t.month, t.day);
    return testsupport::readFile(testsupport::joinPath(testsupport::joinPath(root, month), day));
}

}  // namespace

// Under the service manager a start that cannot read its settings or reach its folders
// says so in the Error log and in one event log entry, source the service's name.
TEST_F(StartReportRegistry, UnderTheServiceManagerAnUnreachableStartLeavesOneEvent) {
    std::string root = testsupport::scratchFolder("start-report");
    std::string logs = testsupport::joinPath(root, "log");
    std::string missing = testsupport::joinPath(root, "missing");
    struct Case {
        const char* label;
        bool commonKey;
        std::string mainPath;
        std::string named;
    };
    // The first case has no Common key at all; the second has one whose Main Path names a folder
    // that was never made.
    const Case cases[] = {
        {"no settings key", false, "", "HKEY_LOCAL_MACHINE\\Software\\Orvendel\\Common cannot be read"},
        {"main path missing", true, missing, ("Main Path " + missing + " cannot be listed: ").c_str()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const std::string& named = c.named;
        // The fixture's SetUp runs once for the whole loop, so each case clears the keys itself
        // before writing its own.
        platform::fixture::deleteRegKey("Software\\Orvendel");
        // Both cases set Log Path so the Error log lands under this test's scratch folder.
        platform::fixture::setRegString("Software\\Orvendel\\UA Profile", "Log Path", logs);
        if (c.commonKey) platform::fixture::setRegString("Software\\Orvendel\\Common", "Main Path", c.mainPath);
        ManagedSync service;
        service.init();
        // Recording starts after init, so only events raised by onStart and reportSettings are
        // counted.
        platform::EventRecorder::instance().setRecording(true);
        ::testing::internal::CaptureStdout();
        EXPECT_TRUE(service.onStart()) << "it goes on: the folder may come back";
        service.reportSettings();
        ::testing::internal::GetCapturedStdout();
        std::vector<platform::RecordedEvent> events = platform::EventRecorder::instance().events();
        platform::EventRecorder::instance().setRecording(false);

        // Exactly one event across onStart and reportSettings together.
        ASSERT_EQ(events.size(), 1u);
        EXPECT_EQ(events[0].source, "uasync_start_report");
        EXPECT_EQ(events[0].type, platform::kEventError);
        // rfind with position 0 matches only at the start, so this checks that the text begins
        // with that phrase.
        EXPECT_EQ(events[0].text.rfind("The service could not start as configured: ", 0), 0u) << events[0].text;
        EXPECT_NE(events[0].text.find(named), std::string::npos) << events[0].text;
        std::string errorLog = todaysErrorLog(logs);
        EXPECT_NE(errorLog.find(named), std::string::npos) << errorLog;
        // Without a console that anyone reads, the lines that begin the work go there too.
        if (!platform::serviceOutputIsKept()) {
            EXPECT_NE(errorLog.find(" >> Settings read from "), std::string::npos) << errorLog;
            EXPECT_NE(errorLog.find(" >> Profile server "), std::string::npos) << errorLog;
        }
        // Removing the log folder means the next case reads an Error log that holds only its own
        // lines.
        testsupport::removeTree(logs);
    }
}

// The settings keys hold the passwords: install lets only Administrators, SYSTEM (and
// the service's account) read them, and a start names a key every user may read. (Only
// Windows keeps such lists; where a registry file stands in, its mode is checked.)
TEST_F(StartReportRegistry, SettingsKeysReadableByEveryUserAreNamedUntilInstallProtectsThem) {
    const std::string common = "Software\\Orvendel\\Common", profile = "Software\\Orvendel\\UA Profile";
    // An empty registry file path means the real registry, whose keys carry access lists.
    // Otherwise a file stands in and only its mode is checked, so no key is found readable by
    // users.
    const bool keysHaveLists = platform::fixture::registryFilePath().empty();
    std::string logs = testsupport::joinPath(testsupport::scratchFolder("readable-keys"), "log");
    platform::fixture::setRegString(common, "ODBC PW", "secret");
    platform::fixture::setRegString(profile, "Log Path", logs);
    platform::fixture::openRegKeyToUsers(common);
    platform::fixture::openRegKeyToUsers(profile);
    // Both opened keys are found where lists exist (2), and none where the file stands in (0).
    EXPECT_EQ(platform::registryKeysReadableByUsers({common, profile}).size(), keysHaveLists ? 2u : 0u);

    ManagedSync service;
    service.init();
    ::testing::internal::CaptureStdout();
    // onStart's result is not checked. What matters is the Error log line naming the readable
    // Common key, which must be present exactly when keysHaveLists is true.
    service.onStart();
    ::testing::internal::GetCapturedStdout();
    std::string named = "Registry key HKEY_LOCAL_MACHINE\\" + common + " can be read by every user, passwords included";
    EXPECT_EQ(todaysErrorLog(logs).find(named) != std::string::npos, keysHaveLists) << todaysErrorLog(logs);

    ::testing::internal::CaptureStdout();
    // onInstalled must print nothing once it has protected both keys.
    service.onInstalled();
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "") << "both keys protected";
    EXPECT_TRUE(platform::registryKeysReadableByUsers({common, profile}).empty());
    // The password is read back after protection to show the process can still read it.
    char value[32] = "";
    EXPECT_EQ(platform::readRegString(common.c_str(), "ODBC PW", value, sizeof value), 0);
    EXPECT_STREQ(value, "secret") << "the service still reads it";
}
