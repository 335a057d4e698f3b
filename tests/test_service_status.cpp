// What the running service tells its operator without a log being opened: the status
// line systemd shows (what the last cycle did), and a warning at start when everybody
// can read the settings file with its passwords. systemd does not run here: the test
// plays its notify socket.
#include "end_to_end_world.h"
#include "platform/files.h"
#include "platform/ini.h"
#include "platform/process.h"
#include "platform/registry_fixture.h"
#include "platform/service_fixture.h"
#include "platform/service_status.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdio>
#include <memory>
#include <regex>
#include <string>

using e2e::World;
using testsupport::joinPath;

namespace {

// Each test gets its own World, named after the running test and backed by SQLite, plus a listener
// in place of systemd's notify socket at a path in a scratch folder; a test is skipped rather than
// failed when the host's manager is not systemd or the World cannot be set up.
class ServiceStatusLine : public ::testing::Test {
protected:
    void SetUp() override {
        if (!platform::fixture::serviceManagerIsSystemd()) GTEST_SKIP() << "the notify socket is systemd's";
        world.reset(new World(::testing::UnitTest::GetInstance()->current_test_info()->name(), dbtest::Driver::Sqlite));
        if (!world->usable()) GTEST_SKIP() << world->problem();
        socketPath = joinPath(testsupport::scratchFolder("status-socket"), "notify.sock");
        // The listener is bound here, before any test body starts the service with socketPath, so
        // the first READY=1 already has a receiver.
        listener.reset(new platform::fixture::NotifyListener(socketPath));
        ASSERT_TRUE(listener->isOpen());
    }
    // The service is stopped through the World while it still exists, and the listener goes last,
    // so the socket stays bound while the service shuts down.
    void TearDown() override {
        if (world) world->stopService();
        world.reset();
        listener.reset();
    }

    // Turns a timeout into the literal "<nothing>", so an expected silence is checked with
    // EXPECT_EQ like any other message.
    std::string next(int timeoutMs = 30000) {
        std::string message;
        return listener->receive(timeoutMs, &message) ? message : "<nothing>";
    }

    // Sends the stop as systemd would and waits for the process to end.
    void stopAndExpect(const std::string& activity) {
        // Both stop messages must carry the same activity text as the last running status, e.g.
        // "STATUS=stopped; last cycle ...: 2 updated, 1 failed, 1 without a row; database
        // reachable".
        ASSERT_TRUE(platform::fixture::sendControlSignal(world->serviceProcess(), platform::kControlStop));
        EXPECT_EQ(next(), "STOPPING=1\nSTATUS=stop pending; " + activity);
        EXPECT_EQ(next(), "STATUS=stopped; " + activity) << "the state stays readable at the front";
        // Its exit code is another test's: under the leak checker the ODBC drivers'
        // own leaks, which this test process suppresses, would make it 1.
        int code = -1;
        EXPECT_TRUE(platform::waitProcess(world->serviceProcess(), 10000, &code));
    }

    std::unique_ptr<World> world;
    std::string socketPath;
    std::unique_ptr<platform::fixture::NotifyListener> listener;
};

// Used with std::regex_match, so the activity must be exactly this prefix (a four-digit year,
// two-digit fields, then a colon and a space) followed by the summary appended to it.
const char kWhen[] = R"(last cycle \d{4}-\d\d-\d\d \d\d:\d\d:\d\d: )";

// A marker name is the World's table name, a fixed middle part and the number: a table "t" and
// "01101111111" give "t_phone_mdn_model_01101111111.msg".
std::string marker(const World& w, const std::string& min) { return w.table() + "_phone_mdn_model_" + min + ".msg"; }

// The activity part of a STATUS= line of the running service.
std::string activityOf(const std::string& message) {
    const std::string prefix = "STATUS=running; ";
    // rfind(prefix, 0) == 0 is a starts-with test; any other message comes back in angle brackets,
    // so a failed match prints what arrived instead.
    return message.rfind(prefix, 0) == 0 ? message.substr(prefix.size()) : "<" + message + ">";
}

}  // namespace

TEST_F(ServiceStatusLine, CountsTheUpdatedAndTheFailedMarkersOfTheLastCycle) {
    // Four markers end up in the folder: two numbers with both a subscriber and a row, one whose
    // row is never added, and one that no subscriber maps; the expected summary counts them as 2
    // updated, 1 without a row and 1 failed.
    world->addSubscriber({"0111111111", "01011111111", "M100"});
    world->addSubscriber({"0113333333", "01033333333", "M300"});
    world->addSubscriber({"0114444444", "01044444444", "M400"});
    world->dropMarker(marker(*world, "01104444444"));  // its row is missing
    world->addRow("01101111111");
    world->addRow("01103333333");
    world->dropMarker(marker(*world, "01101111111"));
    world->dropMarker(marker(*world, "01102222222"));  // nobody maps it
    world->dropMarker(marker(*world, "01103333333"));
    ASSERT_TRUE(world->startServers()) << world->problem();
    ASSERT_TRUE(world->startService(socketPath));

    // The ready message has no activity part because no cycle has run yet; the next message is the
    // first cycle's summary.
    EXPECT_EQ(next(), "READY=1\nSTATUS=running");
    std::string activity = activityOf(next());
    EXPECT_TRUE(std::regex_match(activity, std::regex(std::string(kWhen) + "2 updated, 1 failed, 1 without a row; database reachable")))
        << activity;
    EXPECT_EQ(next(1000), "<nothing>") << "cycles without markers leave the line as it is";
    stopAndExpect(activity);
}

TEST_F(ServiceStatusLine, SaysWhenTheDatabaseIsUnreachable) {
    // Removing the late database's folder leaves the data source pointing at nothing, so the cycle
    // cannot reach the database and both markers are counted as waiting.
    const dbtest::LateDatabase late = dbtest::lateSqliteDatabase();
    testsupport::removeTree(late.folder);
    world->useDataSource(late.dataSource, false);
    world->dropMarker(marker(*world, "01101111111"));
    world->dropMarker(marker(*world, "01102222222"));
    ASSERT_TRUE(world->startServers()) << world->problem();
    ASSERT_TRUE(world->startService(socketPath));

    EXPECT_EQ(next(), "READY=1\nSTATUS=running");
    std::string activity = activityOf(next());
    EXPECT_TRUE(std::regex_match(activity, std::regex(std::string(kWhen) + "2 markers waiting; database unreachable")))
        << activity;
    // Statuses of cycles that end before the pause lands are skipped; then at least one pause
    // pending line and finally paused must come, each still carrying the "last cycle" activity.
    ASSERT_TRUE(platform::fixture::sendControlSignal(world->serviceProcess(), platform::kControlPause));
    std::string paused;
    do {
        paused = next();
    } while (paused.rfind("STATUS=running; ", 0) == 0);  // a cycle of a later second
    EXPECT_EQ(paused.rfind("STATUS=pause pending; last cycle ", 0), 0u) << paused;
    paused = next();
    while (paused.rfind("STATUS=pause pending; ", 0) == 0) paused = next();
    EXPECT_EQ(paused.rfind("STATUS=paused; last cycle ", 0), 0u) << paused << "\nthe activity goes with every state";
}

// A console run has no manager to tell, even when NOTIFY_SOCKET is about.
TEST_F(ServiceStatusLine, AConsoleRunSendsNothing) {
    world->dropMarker(marker(*world, "01102222222"));
    ASSERT_TRUE(world->startServers()) << world->problem();
    // The variable is set only around the start and cleared at once, so the started process
    // inherits it and later tests do not; startService is given no socket path here.
    platform::setEnv("NOTIFY_SOCKET", socketPath.c_str());
    bool started = world->startService();
    platform::setEnv("NOTIFY_SOCKET", nullptr);
    ASSERT_TRUE(started);
    // Waiting until the only marker is gone shows that a cycle ran, so the one-second silence
    // after it comes after work a notifying service would have reported.
    ASSERT_TRUE(world->waitFor([&] { return world->markersLeft() == 0; }));
    EXPECT_EQ(next(1000), "<nothing>");
}

// ---- the settings file at start ----------------------------------------------------------

TEST(SettingsFileWarning, AFileEveryUserCanReadIsReportedWithPathAndMode) {
    if (!platform::fixture::serviceManagerIsSystemd()) GTEST_SKIP() << "Windows keeps its settings in the registry";
    std::string folder = testsupport::scratchFolder("settings-warning");
    platform::fixture::deleteRegKey("Software\\Orvendel");
    platform::fixture::setRegString("Software\\Orvendel\\Common", "Main Path", folder);
    platform::fixture::setRegString("Software\\Orvendel\\Common", "ODBC PW", "secret");
    std::string registry = platform::getEnv("UASYNC_REGISTRY");
    std::string socketPath = joinPath(folder, "notify.sock");
    std::string output = joinPath(folder, "console.txt");
    struct Case {
        mode_t mode;
        bool warned;
    };
    // Only the others-read bit decides: 0644 and 0604 have it and expect the warning, while 0640
    // (group read only) and 0600 must stay silent.
    for (const Case& c : {Case{0644, true}, Case{0604, true}, Case{0640, false}, Case{0600, false}}) {
        SCOPED_TRACE(c.mode);
        ASSERT_EQ(chmod(registry.c_str(), c.mode), 0);
        platform::fixture::NotifyListener systemd(socketPath);
        ASSERT_TRUE(systemd.isOpen());
        platform::setEnv("NOTIFY_SOCKET", socketPath.c_str());
        platform::ProcessHandle service = platform::startProcess(testsupport::programPath("uasync"), {}, output);
        platform::setEnv("NOTIFY_SOCKET", nullptr);
        ASSERT_NE(service, platform::kNoProcess);
        std::string message;
        // Waiting for the first message means the service has got through its start, where the
        // warning is written, before it is told to stop.
        EXPECT_TRUE(systemd.receive(10000, &message)) << "running";
        EXPECT_TRUE(platform::fixture::sendControlSignal(service, platform::kControlStop));
        int code = -1;
        // A service that has not ended within 10 s is killed so that the next mode can still be
        // tried.
        if (!platform::waitProcess(service, 10000, &code)) platform::killProcess(service);
        char mode[8];
        // Four octal digits as the warning spells them: mode 0604 prints "0604" and 0600 prints
        // "0600".
        std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(c.mode));
        std::string warning = "Settings file " + registry + " can be read by every user (mode " + mode +
                              "), passwords included; take the read right away from others (chmod o-rwx)";
        std::string console = testsupport::readFile(output);
        // The " >> " before it and the newline after it make the whole warning line match, not
        // only a part of it.
        EXPECT_EQ(console.find(" >> " + warning + "\n") != std::string::npos, c.warned) << console;
    }
    platform::fixture::deleteRegKey("Software\\Orvendel");
}

// ---- where an installed program finds its ini file ----------------------------------------

TEST(IniFileOfAnInstalledProgram, IsUnderEtcBesideTheExecutableOtherwise) {
    if (!platform::fixture::serviceManagerIsSystemd()) GTEST_SKIP() << "Windows keeps it beside the executable";
    struct Case {
        const char* executable;
        const char* ini;
    };
    // The /etc rule holds only for an executable directly in /usr/sbin, /usr/bin or /sbin, whose
    // name without extension then names both folder and file: /sbin/other.bin gives
    // /etc/other/other.ini. Any other place, including /usr/local/sbin, a deeper folder or a tree
    // unpacked elsewhere, keeps the ini file beside the executable.
    const Case cases[] = {
        {"/usr/sbin/uasync", "/etc/uasync/uasync.ini"},
        {"/usr/bin/uasync", "/etc/uasync/uasync.ini"},
        {"/sbin/other.bin", "/etc/other/other.ini"},
        {"/opt/uasync/uasync", "/opt/uasync/uasync.ini"},
        {"/usr/local/sbin/uasync", "/usr/local/sbin/uasync.ini"},
        {"/tmp/unpacked/usr/sbin/uasync", "/tmp/unpacked/usr/sbin/uasync.ini"},
        {"/usr/sbin/x/uasync", "/usr/sbin/x/uasync.ini"},
    };
    for (const Case& c : cases) EXPECT_EQ(platform::iniPathForExecutable(c.executable), c.ini) << c.executable;
}
