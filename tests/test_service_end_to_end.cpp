// The product itself as a service: uasync installed, started, paused, continued,
// stopped and removed through its own command line (Windows: Wine's service manager;
// Linux: started as systemd would, with a notify socket and signals). Its polling loop
// shows that it works: a marker that is no marker's name, dropped by the test, is
// taken by the next cycle, which connects to the database ("Connect ODBC succeed"),
// fails it and leaves its error copy.
#include "platform/files.h"
#include "platform/process.h"
#include "platform/registry.h"
#include "platform/registry_fixture.h"
#include "platform/service_fixture.h"
#include "platform/service_status.h"
#include "test_db_support.h"
#include "test_service_support.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <string>

using namespace servicetest;
using testsupport::joinPath;

namespace {

const char* const kCommonKey = "Software\\Orvendel\\Common";
const char* const kUAProfileKey = "Software\\Orvendel\\UA Profile";

struct ServiceManagerEndToEnd : ServiceHostTest {
    void SetUp() override {
        ServiceHostTest::SetUp();
        platform::fixture::deleteRegKey("Software\\Orvendel");
        std::string name = serviceName("uasync");
        uasync = copyService("uasync", "uasync", name, iniText(name));
        markers = joinPath(uasync.folder, "in");
        logs = joinPath(uasync.folder, "logs");
        platform::createFolder(markers);
        platform::createFolder(logs);
        platform::fixture::setRegString(kCommonKey, "Main Path", markers);
        platform::fixture::setRegString(kUAProfileKey, "Log Path", logs);
        platform::fixture::setRegDword(kUAProfileKey, "Sync Timer", 50);
        // A connection per cycle: its line is how the test counts cycles.
        platform::fixture::setRegDword(kUAProfileKey, "ODBC Keep Seconds", 0);
        const dbtest::OdbcFolder& odbc = dbtest::odbcFolder();
        if (!odbc.seenByDriverManager) GTEST_SKIP() << odbc.problem;
        platform::fixture::setRegString(kCommonKey, "ODBC DSN", dbtest::dataSource(dbtest::Driver::Sqlite).name);
    }
    void TearDown() override {
        ServiceHostTest::TearDown();
        platform::fixture::deleteRegKey("Software\\Orvendel");
    }

    // Cycles so far: each one logs its connection in the SQL log of the day.
    size_t cycles() const {
        size_t n = 0;
        for (const platform::FolderEntry& month : platform::listFolder(logs, "??????")) {
            for (const platform::FolderEntry& day : platform::listFolder(joinPath(logs, month.name), "*_SQL.log")) {
                for (const std::string& line : readLines(joinPath(joinPath(logs, month.name), day.name)))
                    n += line.find(" >> Connect ODBC succeed") != std::string::npos;
            }
        }
        return n;
    }

    // Three markers in turn, each taken by a cycle of its own.
    bool cyclesGoOn() {
        for (int i = 0; i < 3; ++i) {
            std::string marker = joinPath(markers, "notamarker" + std::to_string(++dropped) + ".msg");
            testsupport::writeFile(marker, "");
            size_t before = cycles();
            if (!waitUntil([&] { return !platform::fileExists(marker) && cycles() > before; }, 10000)) return false;
        }
        return true;
    }

    // Once stopped, at most the cycle in progress still logs.
    bool cyclesHaveEnded() const {
        size_t before = cycles();
        waitUntil([] { return false; }, 1000);  // twenty polling periods
        return cycles() <= before + 1;
    }

    ServiceCopy uasync;
    int dropped = 0;
    std::string markers;
    std::string logs;
};

}  // namespace

TEST_F(ServiceManagerEndToEnd, UnderTheServiceManager) {
    if (platform::fixture::serviceManagerIsSystemd()) GTEST_SKIP() << "Windows; see UnderSystemd";
    const std::string& name = uasync.name;
    RunResult installed = runSwitch(uasync, {"/i"});
    EXPECT_EQ(installed.exitCode, 0);
    EXPECT_EQ(installed.output, installedTexts());
    platform::fixture::ServiceConfigView config{};
    ASSERT_TRUE(platform::fixture::queryServiceConfig(name, &config));
    EXPECT_EQ(config.startType, 2u);
    EXPECT_EQ(config.account, "LocalSystem");
    EXPECT_EQ(config.description, "Test service " + name);
    EXPECT_TRUE(platform::registryKeysReadableByUsers({kCommonKey, kUAProfileKey}).empty())
        << "the keys that hold the passwords are protected";

    EXPECT_EQ(runSwitch(uasync, {"/s"}).output, "");
    EXPECT_EQ(serviceState(name), platform::kStateRunning);
    EXPECT_TRUE(cyclesGoOn());

    EXPECT_EQ(runSwitch(uasync, {"/p"}).output, "");
    EXPECT_EQ(serviceState(name), platform::kStatePaused);
    EXPECT_TRUE(cyclesGoOn()) << "paused, the polling goes on";

    EXPECT_EQ(runSwitch(uasync, {"/c"}).output, "");
    EXPECT_EQ(serviceState(name), platform::kStateRunning);
    EXPECT_TRUE(cyclesGoOn());

    RunResult stopped = runSwitch(uasync, {"/q"});
    EXPECT_EQ(stopped.exitCode, 0);
    EXPECT_EQ(stopped.output, "");
    EXPECT_TRUE(waitUntil([&] { return serviceState(name) == platform::kStateStopped; }, 10000));
    EXPECT_TRUE(cyclesHaveEnded());

    EXPECT_EQ(runSwitch(uasync, {"/u"}).output, removedText());
    EXPECT_TRUE(waitUntil([&] { return !serviceExists(name); }, 10000));
    EXPECT_TRUE(platform::fileExists(joinPath(joinPath(logs, "ErrorData"), "notamarker9.msg")));
}

TEST_F(ServiceManagerEndToEnd, UnderSystemd) {
    if (!platform::fixture::serviceManagerIsSystemd()) GTEST_SKIP() << "Linux; see UnderTheServiceManager";
    std::string address = joinPath(uasync.folder, "notify.sock");
    platform::fixture::NotifyListener systemd(address);
    ASSERT_TRUE(systemd.isOpen());
    platform::setEnv("NOTIFY_SOCKET", address.c_str());
    platform::ProcessHandle service;
    {
        testsupport::ChildLeakCheckOff leakCheckOff;
        service = platform::startProcess(uasync.executable, {}, joinPath(uasync.folder, "out.txt"));
    }
    platform::setEnv("NOTIFY_SOCKET", nullptr);
    ASSERT_NE(service, platform::kNoProcess);
    // Each cycle with a marker brings a new activity line; the state
    // stays first: "STATUS=paused; last cycle ...: 0 updated, 1 failed; database reachable".
    auto awaitState = [&](const std::string& state) {
        std::string message;
        while (systemd.receive(10000, &message)) {
            std::string status = message.substr(message.find("STATUS=") + 7);
            if (status.substr(0, status.find(';')) == state) return message;
        }
        return "no " + state;
    };

    EXPECT_EQ(awaitState("running"), "READY=1\nSTATUS=running");
    EXPECT_TRUE(cyclesGoOn());
    std::string running = awaitState("running");
    EXPECT_NE(running.find("; last cycle "), std::string::npos) << running;
    EXPECT_NE(running.find(": 0 updated, 1 failed; database reachable"), std::string::npos) << running;

    ASSERT_TRUE(platform::fixture::sendControlSignal(service, platform::kControlPause));
    EXPECT_EQ(awaitState("paused").rfind("STATUS=paused; last cycle ", 0), 0u);
    EXPECT_TRUE(cyclesGoOn()) << "paused, the polling goes on";

    ASSERT_TRUE(platform::fixture::sendControlSignal(service, platform::kControlContinue));
    EXPECT_EQ(awaitState("running").rfind("READY=1\nSTATUS=running; last cycle ", 0), 0u);

    ASSERT_TRUE(platform::fixture::sendControlSignal(service, platform::kControlStop));
    EXPECT_EQ(awaitState("stopped").rfind("STATUS=stopped; last cycle ", 0), 0u);
    int code = -1;
    bool exited = platform::waitProcess(service, 10000, &code);
    if (!exited) platform::killProcess(service);
    ASSERT_TRUE(exited);
    EXPECT_EQ(code, 0);
    EXPECT_TRUE(cyclesHaveEnded());
}
