// The command line against the real service manager (Wine's on Windows, the unit
// folder on Linux): which argument acts, what is printed, and the exit code.
#include "platform/process.h"
#include "platform/registry_fixture.h"
#include "platform/service_fixture.h"
#include "test_service_support.h"
#include "test_support.h"
#include "uasync_version.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace servicetest;

namespace {

struct ServiceManagerSwitches : ServiceHostTest {};
struct ServiceManagerNoArgument : ServiceHostTest {};

}  // namespace

TEST_F(ServiceManagerSwitches, InstallTwiceThenUninstallTwice) {
    std::string name = serviceName("twice");
    ServiceCopy probe = copyService("svc_probe", "twice", name, iniText(name));

    RunResult first = runSwitch(probe, {"/i"});
    EXPECT_EQ(first.exitCode, 0);
    EXPECT_EQ(first.output, installedTexts());
    EXPECT_TRUE(serviceExists(name));

    RunResult again = runSwitch(probe, {"/i"});
    EXPECT_EQ(again.exitCode, 0);
    EXPECT_EQ(again.output, installFailedText()) << "the service exists already";
    EXPECT_TRUE(serviceExists(name));

    RunResult removed = runSwitch(probe, {"/u"});
    EXPECT_EQ(removed.exitCode, 0);
    EXPECT_EQ(removed.output, removedText());
    EXPECT_TRUE(waitUntil([&] { return !serviceExists(name); }, 10000));

    RunResult missing = runSwitch(probe, {"/u"});
    EXPECT_NE(missing.exitCode, 0);
    EXPECT_EQ(missing.output.rfind("CServiceBase::uninstall() : OpenService() : ", 0), 0u) << missing.output;
}

// Where a package runs the service through its own unit, /i refuses to write a second one.
TEST_F(ServiceManagerSwitches, InstallRefusesWhereThePackagesUnitExists) {
    if (platform::fixture::registryFilePath().empty()) GTEST_SKIP() << "no packages of that kind on this platform";
    std::string name = serviceName("packaged");
    std::string packaged = testsupport::scratchFolder("packaged-units");
    testsupport::writeFile(testsupport::joinPath(packaged, name + ".service"), "[Service]\n");
    platform::setEnv("UASYNC_PACKAGE_UNIT_DIR", packaged.c_str());
    ServiceCopy probe = copyService("svc_probe", "packaged", name, iniText(name));
    RunResult run = runSwitch(probe, {"/i"});
    platform::setEnv("UASYNC_PACKAGE_UNIT_DIR", nullptr);
    EXPECT_NE(run.output.find("The package runs this service through " + testsupport::joinPath(packaged, name + ".service")),
              std::string::npos)
        << run.output;
    EXPECT_FALSE(serviceExists(name));
}

// Only the first two characters of the one argument count, case-sensitively.
TEST_F(ServiceManagerSwitches, WhichArgumentsInstall) {
    struct Case {
        const char* label;
        std::vector<std::string> args;
        bool installs;
    };
    const Case cases[] = {
        {"long", {"/install"}, true},   {"upper", {"/I"}, false},        {"dash", {"-i"}, false},
        {"slash", {"/"}, false},        {"empty", {""}, false},          {"two", {"/i", "now"}, false},
        {"three", {"/i", "/i", "/i"}, false}, {"other", {"/x"}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        std::string name = serviceName(c.label);
        ServiceCopy probe = copyService("svc_probe", c.label, name, iniText(name));
        RunResult run = runSwitch(probe, c.args);
        EXPECT_EQ(run.exitCode, 0);
        EXPECT_EQ(run.output, c.installs ? installedTexts() : std::string());
        EXPECT_EQ(serviceExists(name), c.installs);
    }
}

// The version is printed and nothing else is done; "--version" only as a whole word.
TEST_F(ServiceManagerSwitches, VersionSwitches) {
    const struct {
        const char* arg;
        bool prints;
    } cases[] = {{"/v", true}, {"/version", true}, {"-v", true}, {"--version", true},
                 {"--verbose", false}, {"-V", false}, {"/V", false}};
    std::string name = serviceName("version");
    ServiceCopy probe = copyService("svc_probe", "version", name, iniText(name));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arg);
        RunResult run = runSwitch(probe, {c.arg});
        EXPECT_EQ(run.exitCode, 0);
        EXPECT_EQ(run.output, c.prints ? std::string("uasync " UASYNC_VERSION "\n") : std::string());
    }
    EXPECT_FALSE(serviceExists(name));
}

// A control switch that fails names the step, the system's text and its code, on one
// line, and the process ends non-zero.
TEST_F(ServiceManagerSwitches, ControlSwitchesForAMissingServiceSayWhyAndEndNonZero) {
    std::string name = serviceName("missing");
    ServiceCopy probe = copyService("svc_probe", "missing", name, iniText(name));
    const std::string code = " (" + std::to_string(platform::fixture::missingServiceError()) + ")\n";
    struct Case {
        const char* arg;
        const char* step;
    };
    const Case cases[] = {{"/s", "start"},  {"/q", "stop"},     {"/p", "pause"},   {"/c", "start"},
                          {"/u", "uninstall"}, {"/start", "start"}, {"/quit", "stop"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arg);
        RunResult run = runSwitch(probe, {c.arg});
        EXPECT_EQ(run.exitCode, 1);
        std::string prefix = std::string("CServiceBase::") + c.step + "() : OpenService() : ";
        EXPECT_EQ(run.output.rfind(prefix, 0), 0u) << run.output;
        ASSERT_GT(run.output.size(), prefix.size() + code.size()) << "the system's text";
        EXPECT_EQ(run.output.substr(run.output.size() - code.size()), code);
    }
    EXPECT_FALSE(serviceExists(name));
}

// Without ini file, or with an empty name, the manager refuses the service.
TEST_F(ServiceManagerSwitches, InstallWithoutANamePrintsTheFailureText) {
    ServiceCopy noIni = copyService("svc_probe", "no-ini", "", "");
    RunResult run = runSwitch(noIni, {"/i"});
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.output, installFailedText());

    ServiceCopy emptyName = copyService("svc_probe", "empty-name", "", "[service]\r\nname=\r\ndisplayname=Nameless\r\n");
    run = runSwitch(emptyName, {"/i"});
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.output, installFailedText());
}

// Not started by the service manager: the dispatcher refuses at once; nothing is
// printed, nothing runs, and the exit code is 0. (Under Wine this can take ~10 s.)
TEST_F(ServiceManagerNoArgument, FromAConsoleNothingHappens) {
    std::string name = uniqueServiceName("console");
    ServiceCopy probe = copyService("svc_probe", "console", name, iniText(name));
    std::string output = testsupport::joinPath(probe.folder, "no-argument.txt");
    platform::ProcessHandle p = platform::startProcess(probe.executable, {}, output);
    ASSERT_NE(p, platform::kNoProcess);
    int code = -1;
    bool ended = platform::waitProcess(p, 60000, &code);
    if (!ended) platform::killProcess(p);
    ASSERT_TRUE(ended) << "the dispatcher did not give up";
    EXPECT_EQ(code, 0);
    EXPECT_EQ(testsupport::readFile(output), "");
    EXPECT_EQ(findLine(readLines(probe.logPath), "run"), std::string::npos);
}

// The console run stops what it started even when onStart refuses: onStop follows,
// run never begins.
TEST(ConsoleRun, RefusedStartStillEndsWithOnStop) {
    std::string name = uniqueServiceName("console-refused");
    ServiceCopy probe = copyService("svc_probe", "console-refused", name, iniText(name, "[probe]\r\nrefuse=1\r\n"));
    RunResult run = runSwitch(probe, {"/d"});
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(readLines(probe.logPath), (std::vector<std::string>{"onStart refused", "onStop", "destroyed"}));
}
