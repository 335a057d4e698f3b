// A real service under the Windows service manager (Wine's, in the tests): install,
// start, pause, continue, stop and removal through the command line, what the manager
// records, and how long the service base waits for a state. On Linux the same life is
// tested against the notify protocol (test_service_systemd.cpp).
#include "platform/clock.h"
#include "platform/service_fixture.h"
#include "platform/service_manager.h"
#include "service/CServiceBase.h"
#include "test_service_support.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace servicetest;

namespace {

// Skips before the host fixture's own SetUp when systemd manages services, so none of the host
// preparation is done where these tests cannot run.
struct WindowsServiceTest : ServiceHostTest {
    void SetUp() override {
        if (platform::fixture::serviceManagerIsSystemd())
            GTEST_SKIP() << "needs a running service manager; systemd's side is tested with a notify socket";
        ServiceHostTest::SetUp();
    }
};

// These two fixtures behave the same; the two names only group the lifecycle and polling tests.
struct ServiceManagerLifecycle : WindowsServiceTest {};
struct ServiceManagerPolling : WindowsServiceTest {};

// A CServiceBase driven from outside the service. It is given the installed name and binary so its
// install, start, pause, getState and uninstall act on that service. The using-declaration makes
// setStatePolling public for the tests.
class Controller : public CServiceBase {
public:
    Controller(const std::string& name, const std::string& binary) {
        setName(name);
        setBinaryPath(binary);
    }
    using CServiceBase::setStatePolling;
};

// Opens the manager and the service for each call and closes both before returning. The status
// starts zeroed and the result of the query is not checked.
platform::ServiceStatus statusOf(const std::string& name) {
    platform::ServiceHandle manager = platform::openServiceManager(platform::kManagerAllAccess);
    platform::ServiceHandle service = platform::openService(manager, name.c_str(), platform::kServiceAllAccess);
    platform::ServiceStatus status{};
    platform::queryServiceStatus(service, &status);
    platform::closeServiceHandle(manager);
    platform::closeServiceHandle(service);
    return status;
}

// The probe writes "destroyed" as its last log line when its process ends; an empty or missing log
// reads as not ended.
bool processEnded(const ServiceCopy& probe) {
    std::vector<std::string> lines = readLines(probe.logPath);
    return !lines.empty() && lines.back() == "destroyed";
}

}  // namespace

// Walks one service through its whole life by its own switches: install, start, pause, continue,
// stop and uninstall, with the manager's records checked after each step. The probe is configured
// with a period of 200.
TEST_F(ServiceManagerLifecycle, InstallStartPauseContinueStopUninstall) {
    std::string name = serviceName("life");
    ServiceCopy probe = copyService("svc_probe", "life", name, iniText(name, "[probe]\r\nperiod=200\r\n"));

    RunResult installed = runSwitch(probe, {"/i"});
    EXPECT_EQ(installed.exitCode, 0);
    EXPECT_EQ(installed.output, installedTexts());
    platform::fixture::ServiceConfigView config{};
    ASSERT_TRUE(platform::fixture::queryServiceConfig(name, &config));
    // Each config field is compared with what install is expected to register; the trailing texts
    // name the expected meanings.
    EXPECT_EQ(config.serviceType, 0x10u) << "own process";
    EXPECT_EQ(config.startType, 2u) << "automatic";
    EXPECT_EQ(config.errorControl, 1u) << "normal";
    EXPECT_EQ(config.binaryPath, probe.executable);
    EXPECT_EQ(config.account, "LocalSystem");
    EXPECT_EQ(config.displayName, "Test " + name);
    EXPECT_EQ(config.description, "Test service " + name);
    EXPECT_EQ(serviceState(name), platform::kStateStopped);

    RunResult started = runSwitch(probe, {"/s"});
    EXPECT_EQ(started.exitCode, 0);
    EXPECT_EQ(started.output, "");
    // No wait before this check: /s must only return once the manager reports running.
    EXPECT_EQ(serviceState(name), platform::kStateRunning) << "/s returns once it runs";
    EXPECT_TRUE(waitUntil([&] { return cyclesEnded(probe) >= 1; }, 10000)) << "run is going";

    RunResult paused = runSwitch(probe, {"/p"});
    EXPECT_EQ(paused.exitCode, 0);
    EXPECT_EQ(paused.output, "");
    EXPECT_EQ(serviceState(name), platform::kStatePaused);
    // Takes the count of finished cycles at the pause, so the next wait needs two more cycles
    // finished while paused.
    size_t ended = cyclesEnded(probe);
    EXPECT_TRUE(waitUntil([&] { return cyclesEnded(probe) >= ended + 2; }, 10000)) << "paused, the work goes on";

    RunResult resumed = runSwitch(probe, {"/c"});
    EXPECT_EQ(resumed.exitCode, 0);
    EXPECT_EQ(resumed.output, "");
    EXPECT_EQ(serviceState(name), platform::kStateRunning);

    RunResult stopped = runSwitch(probe, {"/q"});
    EXPECT_EQ(stopped.exitCode, 0);
    EXPECT_EQ(stopped.output, "");
    // The manager's stopped state comes first, then the probe's own end line; both get up to 10 s.
    EXPECT_TRUE(waitUntil([&] { return serviceState(name) == platform::kStateStopped; }, 10000));
    EXPECT_TRUE(waitUntil([&] { return processEnded(probe); }, 10000));
    expectEndedAfterTheCycleInProgress(probe);
    std::vector<std::string> lines = readLines(probe.logPath);
    // findLine returns npos when the line is absent, which the two asserts rule out before the
    // order is compared.
    size_t pausedAt = findLine(lines, "onPause"), continuedAt = findLine(lines, "onContinue");
    ASSERT_NE(pausedAt, std::string::npos);
    ASSERT_NE(continuedAt, std::string::npos);
    EXPECT_LT(pausedAt, continuedAt);

    RunResult removed = runSwitch(probe, {"/u"});
    EXPECT_EQ(removed.exitCode, 0);
    EXPECT_EQ(removed.output, removedText());
    EXPECT_TRUE(waitUntil([&] { return !serviceExists(name); }, 10000));
}

// The service base as a controller of a running service: states it reads, and a
// second start that the manager refuses.
TEST_F(ServiceManagerLifecycle, ControllingARunningService) {
    // Starts the service with /s, then inspects and controls it from a second object in the test
    // process, as a controller rather than as the service.
    std::string name = serviceName("running");
    ServiceCopy probe = copyService("svc_probe", "running", name, iniText(name));
    ASSERT_EQ(runSwitch(probe, {"/i"}).output, installedTexts());
    ASSERT_EQ(runSwitch(probe, {"/s"}).exitCode, 0);
    Controller controller(name, probe.executable);
    EXPECT_EQ(controller.getState(), static_cast<int>(platform::kStateRunning));

    // Starting a service that already runs fails in StartService, and the controller keeps that
    // error text.
    controller.start(false);
    EXPECT_EQ(controller.lastErrorText(), "CServiceBase::start() : StartService()") << "it runs already";
    EXPECT_EQ(serviceState(name), platform::kStateRunning);

    controller.pause();
    EXPECT_EQ(controller.getState(), static_cast<int>(platform::kStatePaused));
    // Called on a paused service, start(true) brings it back to running without a new error. The
    // unchanged text shows this.
    controller.start(true);
    EXPECT_EQ(controller.getState(), static_cast<int>(platform::kStateRunning));
    EXPECT_EQ(controller.lastErrorText(), "CServiceBase::start() : StartService()") << "nothing failed since";

    // The interrogate control reports nothing new and changes nothing.
    platform::ServiceHandle manager = platform::openServiceManager(platform::kManagerAllAccess);
    platform::ServiceHandle service = platform::openService(manager, name.c_str(), platform::kServiceAllAccess);
    platform::ServiceStatus status{};
    // Sends the interrogate control directly through the manager, outside CServiceBase, to read
    // the status the service reports.
    EXPECT_TRUE(platform::controlService(service, platform::kControlInterrogate, &status));
    EXPECT_EQ(status.currentState, platform::kStateRunning);
    EXPECT_EQ(status.controlsAccepted, 7u) << "stop, pause and continue, shutdown";
    platform::closeServiceHandle(manager);
    platform::closeServiceHandle(service);
    std::vector<std::string> lines = readLines(probe.logPath);
    // No onStop in the probe's log, so the interrogate reached the service without stopping it.
    EXPECT_EQ(findLine(lines, "onStop"), std::string::npos);
    EXPECT_EQ(serviceState(name), platform::kStateRunning);
}

TEST_F(ServiceManagerLifecycle, UninstallOfARunningServiceStopsItFirst) {
    std::string name = serviceName("remove");
    ServiceCopy probe = copyService("svc_probe", "remove", name, iniText(name));
    ASSERT_EQ(runSwitch(probe, {"/i"}).output, installedTexts());
    ASSERT_EQ(runSwitch(probe, {"/s"}).exitCode, 0);
    // Waits for one finished cycle, so the service is truly running its loop when /u arrives.
    ASSERT_TRUE(waitUntil([&] { return cyclesEnded(probe) >= 1; }, 10000));

    RunResult removed = runSwitch(probe, {"/u"});
    EXPECT_EQ(removed.exitCode, 0);
    EXPECT_EQ(removed.output, removedText());
    EXPECT_TRUE(waitUntil([&] { return !serviceExists(name); }, 10000));
    // The service must be gone from the manager and its process must have ended; uninstall stops
    // it before removing it.
    EXPECT_TRUE(waitUntil([&] { return processEnded(probe); }, 10000));
    expectEndedAfterTheCycleInProgress(probe);
}

// onStart says no: the service stops itself through the manager and never runs.
TEST_F(ServiceManagerLifecycle, RefusedStartStopsTheService) {
    std::string name = serviceName("refuse");
    // With refuse=1 in its ini, the probe's onStart declines.
    ServiceCopy probe = copyService("svc_probe", "refuse", name, iniText(name, "[probe]\r\nrefuse=1\r\n"));
    ASSERT_EQ(runSwitch(probe, {"/i"}).output, installedTexts());
    RunResult started = runSwitch(probe, {"/s"});
    EXPECT_EQ(started.exitCode, 0);
    EXPECT_EQ(started.output, "");
    EXPECT_TRUE(waitUntil([&] { return processEnded(probe); }, 10000));
    EXPECT_EQ(serviceState(name), platform::kStateStopped);
    // The whole log is compared, so no run line and no cycle may appear between the refusal and
    // the stop.
    EXPECT_EQ(readLines(probe.logPath), (std::vector<std::string>{"onStart refused", "onStop", "destroyed"}));
}

// A stop waits for the cycle in progress: stop pending, its checkpoint rising, until
// `run` has returned, and only then stopped. A start meanwhile is refused, so that a
// second process never cycles beside the first on the same folder.
TEST_F(ServiceManagerLifecycle, AStopStaysPendingUntilRunHasReturnedAndAStartNeverOverlaps) {
    std::string name = serviceName("overlap");
    // A period of 8000 makes the first cycle long enough that the stop arrives while it is still
    // in progress.
    ServiceCopy probe = copyService("svc_probe", "overlap", name, iniText(name, "[probe]\r\nperiod=8000\r\n"));
    ASSERT_EQ(runSwitch(probe, {"/i"}).output, installedTexts());
    ASSERT_EQ(runSwitch(probe, {"/s"}).exitCode, 0);
    ASSERT_TRUE(waitUntil([&] { return findLine(readLines(probe.logPath), "cycle 1 begin") != std::string::npos; },
                          10000));

    // /q returns exit code 0 at once even though the stop stays pending.
    EXPECT_EQ(runSwitch(probe, {"/q"}).exitCode, 0);
    platform::ServiceStatus first = statusOf(name);
    EXPECT_EQ(first.currentState, platform::kStateStopPending) << "the cycle goes on";
    // While stop pending, the service asks for 3000 ms per step and accepts no controls.
    EXPECT_EQ(first.waitHint, 3000u);
    EXPECT_EQ(first.controlsAccepted, 0u);
    RunResult refused = runSwitch(probe, {"/s"});
    EXPECT_EQ(refused.exitCode, 1) << "refused while the stop is pending";
    EXPECT_EQ(refused.output.rfind("CServiceBase::start() : StartService() : ", 0), 0u) << refused.output;
    // Sleeps 2.5 s, inside the 3 s wait hint. If the cycle has not ended by then, a second status
    // must show a higher checkpoint.
    platform::sleepMs(2500);
    platform::ServiceStatus later = statusOf(name);
    if (later.currentState == platform::kStateStopPending) {
        EXPECT_GT(later.checkPoint, first.checkPoint) << "progress shown";
    }

    ASSERT_TRUE(waitUntil([&] { return serviceState(name) == platform::kStateStopped; }, 20000));
    std::vector<std::string> lines = readLines(probe.logPath);
    // Searches for a second "run" line after the first; none may exist while the stop was pending.
    EXPECT_EQ(findLine(lines, "run", findLine(lines, "run") + 1), std::string::npos) << "nothing started meanwhile";
    EXPECT_NE(findLine(lines, "run ended"), std::string::npos) << "stopped only once run had returned";

    // Once stopped, a new start is accepted. With the 8000 period, the 30 s wait leaves room for
    // two finished cycles.
    ASSERT_EQ(runSwitch(probe, {"/s"}).exitCode, 0);
    EXPECT_TRUE(waitUntil([&] { return cyclesEnded(probe) >= 2; }, 30000));
    lines = readLines(probe.logPath);
    size_t second = findLine(lines, "run", findLine(lines, "run") + 1);
    ASSERT_NE(second, std::string::npos);
    // The first process's "run ended" line precedes the second "run", so the two processes never
    // overlapped.
    EXPECT_LT(findLine(lines, "run ended"), second) << "the second process began after the first had ended";
    EXPECT_EQ(runSwitch(probe, {"/u"}).output, removedText());
}

// The manager would split an unquoted path at its first space.
TEST_F(ServiceManagerLifecycle, AnExecutablePathWithASpaceStarts) {
    std::string name = serviceName("space");
    // The probe is copied into a folder named "with space", so the executable path contains a
    // space.
    ServiceCopy probe = copyService("svc_probe", "with space", name, iniText(name));
    ASSERT_EQ(runSwitch(probe, {"/i"}).output, installedTexts());
    platform::fixture::ServiceConfigView config{};
    ASSERT_TRUE(platform::fixture::queryServiceConfig(name, &config));
    // Install must register the path inside double quotes.
    EXPECT_EQ(config.binaryPath, "\"" + probe.executable + "\"");
    EXPECT_EQ(runSwitch(probe, {"/s"}).exitCode, 0);
    EXPECT_EQ(serviceState(name), platform::kStateRunning);
    EXPECT_TRUE(waitUntil([&] { return cyclesEnded(probe) >= 1; }, 10000));
    EXPECT_EQ(runSwitch(probe, {"/u"}).output, removedText());
}

// Install also sets what the manager does after a crash: restart after 10 s, twice,
// then after 60 s. Wine's manager takes the call but keeps nothing (its query answers
// ERROR_INVALID_LEVEL, `sc qfailure` prints nothing); a manager that keeps them must
// give back exactly these.
TEST_F(ServiceManagerLifecycle, InstallSetsRestartsAfterACrash) {
    std::string name = serviceName("restarts");
    ServiceCopy probe = copyService("svc_probe", "restarts", name, iniText(name));
    // Installs through the controller rather than the /i switch, so lastErrorText can be read
    // after install.
    Controller controller(name, probe.executable);
    ASSERT_TRUE(controller.install());
    EXPECT_EQ(controller.lastErrorText(), "") << "failure actions and event source set";
    platform::fixture::FailureActionsView failure{};
    // The query fails on a manager that keeps no failure actions; only then is the error code
    // checked.
    if (platform::fixture::queryFailureActions(name, &failure)) {
        const uint32_t restart = 1;  // SC_ACTION_RESTART
        EXPECT_EQ(failure.actions, (std::vector<std::pair<uint32_t, uint32_t>>{
                                       {restart, 10000}, {restart, 10000}, {restart, 60000}}));
        // The failure count resets after 86400 seconds, that is one day.
        EXPECT_EQ(failure.resetSeconds, 86400u);
    } else {
        EXPECT_EQ(failure.queryError, 124u) << "only a manager that keeps no failure actions may not answer";
    }
    EXPECT_TRUE(controller.uninstall());
}

// A service that stays in start pending: start and getState give up at their limit.
TEST_F(ServiceManagerPolling, StartAndGetStateGiveUpAtTheirLimit) {
    // The pending probe stays start pending for its configured 6000, longer than the 1500 limit
    // given below.
    std::string name = serviceName("pending");
    ServiceCopy pending = copyService("svc_pending", "pending", name, iniText(name, "[probe]\r\npending=6000\r\n"));
    Controller controller(name, pending.executable);
    // Sets the controller's limit to 1500, so start and getState give up while the service is
    // still starting.
    controller.setStatePolling(1500, 50);
    ASSERT_TRUE(controller.install());

    controller.start(false);
    EXPECT_EQ(controller.lastErrorText(), "CServiceBase::start() : not running in time");
    EXPECT_EQ(serviceState(name), platform::kStateStartPending);
    // getState returns -1 when no stable state is reached within the limit, and it replaces the
    // error text.
    EXPECT_EQ(controller.getState(), -1);
    EXPECT_EQ(controller.lastErrorText(), "CServiceBase::getState() : no stable state in time");
    // Left alone, the pending probe reaches stopped by itself within 20 s, so no service is left
    // behind.
    EXPECT_TRUE(waitUntil([&] { return serviceState(name) == platform::kStateStopped; }, 20000));
}

// With pending=500 and a 60000 limit, the service stops long before the limit. start must notice
// the stop instead of waiting out the limit.
TEST_F(ServiceManagerPolling, StartGivesUpWhenTheServiceStopsWhileStarting) {
    std::string name = serviceName("fails");
    ServiceCopy pending = copyService("svc_pending", "fails", name, iniText(name, "[probe]\r\npending=500\r\n"));
    Controller controller(name, pending.executable);
    controller.setStatePolling(60000, 50);
    ASSERT_TRUE(controller.install());
    controller.start(false);
    EXPECT_EQ(controller.lastErrorText(), "CServiceBase::start() : stopped while starting");
    EXPECT_EQ(serviceState(name), platform::kStateStopped);
}
