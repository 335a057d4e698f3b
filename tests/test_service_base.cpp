// The service base's own operations, in this process, against the real service
// manager: which step fails and with which text, and the states it reads.
#include "platform/service_fixture.h"
#include "service/CServiceBase.h"
#include "test_service_support.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <string>

using namespace servicetest;

namespace {

// The service base as a controller of the service `name`, whose executable is `binary`.
class Controller : public CServiceBase {
public:
    // Every operation works on the name, so the constructor sets it, together with the display
    // name, description and binary, before any call.
    Controller(const std::string& name, const std::string& binary) {
        setName(name);
        setDisplayName("Test " + name);
        setDescription("Test service " + name);
        setBinaryPath(binary);
    }
    using CServiceBase::setStatePolling;
};

struct ServiceManagerErrors : ServiceHostTest {};

}  // namespace

TEST_F(ServiceManagerErrors, EveryOperationOnAMissingServiceFailsAtOpenService) {
    // A unique name makes sure no service of that name is installed. The error text starts empty
    // before any operation.
    Controller missing(uniqueServiceName("absent"), testsupport::programPath("svc_probe"));
    EXPECT_EQ(missing.lastErrorText(), "");

    // Each failing call replaces lastErrorText with its method and the step that failed, so each
    // check sees only the call just made. start(true) also reports as start().
    missing.start(false);
    EXPECT_EQ(missing.lastErrorText(), "CServiceBase::start() : OpenService()");
    missing.stop();
    EXPECT_EQ(missing.lastErrorText(), "CServiceBase::stop() : OpenService()");
    missing.start(true);
    EXPECT_EQ(missing.lastErrorText(), "CServiceBase::start() : OpenService()");
    missing.pause();
    EXPECT_EQ(missing.lastErrorText(), "CServiceBase::pause() : OpenService()");
    EXPECT_FALSE(missing.uninstall());
    EXPECT_EQ(missing.lastErrorText(), "CServiceBase::uninstall() : OpenService()");
    // getState returns -1 when it cannot read the state.
    EXPECT_EQ(missing.getState(), -1);
    EXPECT_EQ(missing.lastErrorText(), "CServiceBase::getState() : OpenService()");
}

// Without a service manager to open, every operation stops at the first step. Only
// the unit folder can be taken away at will; Windows always has its manager.
TEST_F(ServiceManagerErrors, EveryOperationWithoutAManagerFailsAtOpenSCManager) {
    if (!platform::fixture::serviceManagerIsSystemd()) GTEST_SKIP() << "the unit folder of systemd only";
    // Points the systemd unit folder at a path that is never created, so opening the manager
    // fails.
    platform::setEnv("UASYNC_SYSTEMD_UNIT_DIR", testsupport::joinPath(unitFolder, "missing").c_str());
    Controller service(uniqueServiceName("nomanager"), testsupport::programPath("svc_probe"));
    service.start(false);
    EXPECT_EQ(service.lastErrorText(), "CServiceBase::start() : OpenSCManager()");
    service.stop();
    EXPECT_EQ(service.lastErrorText(), "CServiceBase::stop() : OpenSCManager()");
    service.pause();
    EXPECT_EQ(service.lastErrorText(), "CServiceBase::pause() : OpenSCManager()");
    // install needs the manager as well and fails at the same first step.
    EXPECT_FALSE(service.install());
    EXPECT_EQ(service.lastErrorText(), "CServiceBase::install() : OpenSCManager()");
    EXPECT_FALSE(service.uninstall());
    EXPECT_EQ(service.lastErrorText(), "CServiceBase::uninstall() : OpenSCManager()");
    EXPECT_EQ(service.getState(), -1);
    EXPECT_EQ(service.lastErrorText(), "CServiceBase::getState() : OpenSCManager()");
}

// An installed service that does not run takes no control; it is stopped, and it goes.
TEST_F(ServiceManagerErrors, ControlsOfAStoppedServiceFail) {
    std::string name = serviceName("stopped");
    Controller service(name, testsupport::programPath("svc_probe"));
    // A fresh install leaves the service stopped, with no error text.
    ASSERT_TRUE(service.install());
    EXPECT_EQ(service.lastErrorText(), "");
    EXPECT_EQ(serviceState(name), platform::kStateStopped);

    // A second install of the same name fails when the service is created.
    EXPECT_FALSE(service.install());
    EXPECT_EQ(service.lastErrorText(), "CServiceBase::install() : CreateService()");
    EXPECT_EQ(service.getState(), static_cast<int>(platform::kStateStopped));
    // stop and pause fail at ControlService because the service is not running; start(true) sends
    // continue, which fails in the same way.
    service.stop();
    EXPECT_EQ(service.lastErrorText(), "CServiceBase::stop() : ControlService() stop");
    service.pause();
    EXPECT_EQ(service.lastErrorText(), "CServiceBase::pause() : ControlService() pause");
    service.start(true);
    EXPECT_EQ(service.lastErrorText(), "CServiceBase::start() ControlService() continue");

    EXPECT_TRUE(service.uninstall());
    // Removal may take effect only later, so existence is polled with a limit of 10000.
    EXPECT_TRUE(waitUntil([&] { return !serviceExists(name); }, 10000));
}

TEST_F(ServiceManagerErrors, ExecuteOutsideTheManagerFailsAtOnce) {
    if (!platform::fixture::serviceManagerIsSystemd())
        GTEST_SKIP() << "the dispatcher of this test process would wait for Wine's manager; "
                        "ServiceManagerNoArgument runs this case as its own process";
    Controller service(uniqueServiceName("execute"), testsupport::programPath("svc_probe"));
    // When the process was not started by the manager, execute returns false at once instead of
    // waiting.
    EXPECT_FALSE(service.execute());
    EXPECT_EQ(service.lastErrorText(), "CServiceBase::execute() : StartServiceCtrlDispatcher()");
}

TEST_F(ServiceManagerErrors, StartWithoutARunningSystemdFailsAtStartService) {
    if (!platform::fixture::serviceManagerIsSystemd()) GTEST_SKIP() << "systemd only";
    std::string name = serviceName("nosystemd");
    Controller service(name, testsupport::programPath("svc_probe"));
    // Install succeeds by writing the unit, but start fails at StartService when no systemd is
    // running.
    ASSERT_TRUE(service.install());
    service.start(false);
    EXPECT_EQ(service.lastErrorText(), "CServiceBase::start() : StartService()");
}
