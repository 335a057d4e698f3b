// The Linux service on systemd: the unit "/i" writes, the notify protocol and signals
// of a running service, and the systemctl calls of the control switches. systemd does
// not run here: a test plays its notify socket, or a recording systemctl stands in for
// the one command the switches call.
#include "platform/files.h"
#include "platform/process.h"
#include "platform/registry_fixture.h"
#include "platform/service_fixture.h"
#include "platform/service_status.h"
#include "service/CServiceBase.h"
#include "test_service_support.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

using namespace servicetest;
using testsupport::joinPath;
using testsupport::readFile;
using testsupport::writeFile;

namespace {

// The skip comes before the base SetUp, so hosts without systemd have no environment variables
// changed.
struct SystemdTest : ServiceHostTest {
    void SetUp() override {
        if (!platform::fixture::serviceManagerIsSystemd()) GTEST_SKIP() << "systemd only; Windows has its own";
        ServiceHostTest::SetUp();
    }
};

// The unit of /i takes along the variables naming what the service reads: each test
// begins without them and leaves them as it found them.
struct SystemdUnit : SystemdTest {
    // Saves each variable and then unsets it, in kPassed order, so saved[i] belongs to kPassed[i]
    // in TearDown.
    void SetUp() override {
        SystemdTest::SetUp();
        for (const char* name : kPassed) {
            saved.push_back(platform::getEnv(name));
            platform::setEnv(name, nullptr);
        }
    }
    void TearDown() override {
        // An empty saved value unsets the variable, so one that was set to an empty string comes
        // back unset.
        for (size_t i = 0; i < saved.size(); ++i)
            platform::setEnv(kPassed[i], saved[i].empty() ? nullptr : saved[i].c_str());
        SystemdTest::TearDown();
    }

    static constexpr const char* kPassed[] = {"UASYNC_REGISTRY", "ODBCINI", "ODBCSYSINI"};
    std::vector<std::string> saved;
};
struct SystemdNotify : SystemdTest {};
// bin holds the recording systemctl and its state files "calls", "active" and "status"; savedPath
// is PATH as found, put back in TearDown.
struct SystemctlCommands : SystemdTest {
    void SetUp() override;
    void TearDown() override;
    std::vector<std::string> takeCalls();
    void setActive(const std::string& activeState, const std::string& statusText = "");

    std::string bin;
    std::string savedPath;
};

std::string systemdAnalyze() {
    // Returns an empty string when neither usual location has systemd-analyze; expectVerifies
    // asserts against that.
    for (const char* path : {"/usr/bin/systemd-analyze", "/bin/systemd-analyze"}) {
        if (platform::fileExists(path)) return path;
    }
    return "";
}

// The unit "/i" writes, around the lines that vary.
std::string expectedUnit(const std::string& description, const std::string& exec, const std::string& userLines,
                         const std::string& writablePaths, const std::string& stopTimeout = "",
                         const std::string& environmentLines = "") {
    // The optional parts are pasted as they are, so a non-empty userLines, environmentLines or
    // stopTimeout must end in a newline; user and environment lines sit between ExecStart and
    // Restart, and the stop timeout sits before ReadWritePaths.
    return "[Unit]\nDescription=" + description +
           "\nDocumentation=man:uasync(8)\nWants=network-online.target\nAfter=network-online.target\n\n"
           "[Service]\nType=notify\nExecStart=" + exec + "\n" + userLines + environmentLines + "Restart=on-failure\n" +
           stopTimeout +
           "ReadWritePaths=" + writablePaths +
           "\nUMask=0027\nProtectSystem=strict\nProtectHome=yes\nPrivateTmp=yes\nPrivateDevices=yes\n"
           "PrivateMounts=yes\nPrivateUsers=yes\nNoNewPrivileges=yes\nCapabilityBoundingSet=\nAmbientCapabilities=\n"
           "RestrictAddressFamilies=AF_INET AF_UNIX\nRestrictNamespaces=yes\nRestrictRealtime=yes\n"
           "RestrictSUIDSGID=yes\nLockPersonality=yes\nMemoryDenyWriteExecute=yes\nRemoveIPC=yes\n"
           "ProtectClock=yes\nProtectHostname=yes\nProtectKernelLogs=yes\nProtectKernelModules=yes\n"
           "ProtectKernelTunables=yes\nProtectControlGroups=yes\nProtectProc=invisible\nProcSubset=pid\n"
           "KeyringMode=private\nDevicePolicy=closed\nSystemCallArchitectures=native\n"
           "SystemCallFilter=@system-service\nSystemCallFilter=~@privileged @resources\n"
           "SystemCallErrorNumber=EPERM\n\n"
           "[Install]\nWantedBy=multi-user.target\n";
}

// systemd's own check of the unit (the man page it names is the package's, not here).
void expectVerifies(const std::string& unitPath, const std::string& folder) {
    std::string analyze = systemdAnalyze();
    ASSERT_FALSE(analyze.empty()) << "systemd-analyze is not installed";
    std::string report = joinPath(folder, "verify.txt");
    // Both a zero exit and an empty report are required, so a warning printed with exit 0 still
    // fails the check.
    EXPECT_EQ(platform::runProcess(analyze, {"verify", "--man=no", unitPath}, report), 0) << readFile(report);
    EXPECT_EQ(readFile(report), "");
}

// systemd's exposure rating of the unit (0 safe to 10 unsafe); -1 when it gave none.
double exposureOf(const std::string& unitPath, const std::string& folder) {
    std::string report = joinPath(folder, "security.txt");
    platform::runProcess(systemdAnalyze(), {"security", "--offline=true", "--no-pager", unitPath}, report);
    std::string text = readFile(report);
    const std::string marker = "Overall exposure level for ";
    // Reads the number after the first ": " that follows the marker, e.g. "Overall exposure level
    // for x.service: 1.2 OK" gives 1.2; no marker or no colon gives -1.
    size_t at = text.find(marker);
    size_t colon = at == std::string::npos ? at : text.find(": ", at);
    if (colon == std::string::npos) return -1;
    return std::atof(text.c_str() + colon + 2);
}

std::vector<std::string> unitFiles(const std::string& folder) {
    std::vector<std::string> names;
    // Only *.service entries are listed, so other files in the folder, such as the one a test
    // writes there, do not count.
    for (const platform::FolderEntry& e : platform::listFolder(folder, "*.service")) names.push_back(e.name);
    return names;
}

}  // namespace

// ---- the unit --------------------------------------------------------------------------

TEST_F(SystemdUnit, InstallWritesANotifyUnitThatVerifies) {
    std::string name = serviceName("unit");
    // A folder name that needs quoting and a "%" escape; "$" is taken literally.
    ServiceCopy probe = copyService("svc_probe", "with space $HOME 50%", name,
                                    "[service]\nname=" + name +
                                        "\ndisplayname=Display\ndescription=Fills in 100% of the rows\n"
                                        "loginaccount=root\nloginpassword=secret\n");
    RunResult run = runSwitch(probe, {"/i"});
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.output, installedTexts());

    std::string unitPath = joinPath(unitFolder, name + ".service");
    std::string escapedPath = probe.executable;
    // Only the first "%" is doubled, which is enough because the folder name holds exactly one.
    escapedPath.replace(escapedPath.find('%'), 1, "%%");
    // Expected: ExecStart in double quotes, "%" doubled in both path and description, User= and
    // Group= both taken from loginaccount, and /var/lib/<name> with a "-" prefix inside its
    // quotes.
    EXPECT_EQ(readFile(unitPath), expectedUnit("Fills in 100%% of the rows", "\"" + escapedPath + "\"",
                                               "User=root\nGroup=root\n", "\"-/var/lib/" + name + "\""));
    expectVerifies(unitPath, probe.folder);
}

// No account: no User= line (root); no description: the display name describes it.
TEST_F(SystemdUnit, WithoutAccountOrDescription) {
    std::string name = serviceName("plain");
    ServiceCopy probe = copyService("svc_probe", "plain", name, "[service]\nname=" + name + "\ndisplayname=Display\n");
    ASSERT_EQ(runSwitch(probe, {"/i"}).output, installedTexts());
    EXPECT_EQ(readFile(joinPath(unitFolder, name + ".service")),
              expectedUnit("Display", "\"" + probe.executable + "\"", "", "\"-/var/lib/" + name + "\""));
}

// uasync itself: write access to its marker and log folders (and a database folder of
// its own), made for its user when missing, a stop timeout of a polling period and a
// cycle, the settings file /i read, and a sandbox that systemd rates safe.
TEST_F(SystemdUnit, TheServiceUnitIsConfinedToItsFolders) {
    std::string name = serviceName("confined");
    ServiceCopy uasync = copyService("uasync", "confined", name,
                                     "[service]\nname=" + name + "\ndisplayname=Display\nloginaccount=daemon\n");
    std::string markers = joinPath(uasync.folder, "in box"), logs = joinPath(uasync.folder, "logs");
    platform::fixture::deleteRegKey("Software\\Orvendel");
    platform::fixture::setRegString("Software\\Orvendel\\Common", "Main Path", markers);
    platform::fixture::setRegString("Software\\Orvendel\\UA Profile", "Log Path", logs);
    platform::fixture::setRegDword("Software\\Orvendel\\UA Profile", "Sync Timer", 9500);
    // Read after the settings have been written, because the unit is expected to pass this value
    // on in an Environment= line.
    std::string registry = platform::getEnv("UASYNC_REGISTRY");
    RunResult run = runSwitch(uasync, {"/i"});
    // The keys are removed straight after /i, so the checks below, and later tests, run without
    // them.
    platform::fixture::deleteRegKey("Software\\Orvendel");
    ASSERT_EQ(run.output, installedTexts());

    std::string unitPath = joinPath(unitFolder, name + ".service");
    EXPECT_EQ(readFile(unitPath),
              expectedUnit("Display", "\"" + uasync.executable + "\"", "User=daemon\nGroup=daemon\n",
                           "\"" + markers + "\" \"" + logs + "\" \"-/var/lib/" + name + "\"", "TimeoutStopSec=190\n",
                           "Environment=\"UASYNC_REGISTRY=" + registry + "\"\n"))
        << "9.5 s of polling period, rounded up, and 180 s for a cycle";
    for (const std::string& folder : {markers, logs}) {
        SCOPED_TRACE(folder);
        EXPECT_EQ(platform::fixture::ownerAndMode(folder), "daemon:daemon 0750") << "made for the service's user";
    }
    expectVerifies(unitPath, uasync.folder);
    double exposure = exposureOf(unitPath, uasync.folder);
    // An exposure of -1, meaning no rating was found, fails the lower bound; the upper bound
    // allows up to 1.5.
    EXPECT_GE(exposure, 0.0);
    EXPECT_LE(exposure, 1.5);
}

// A folder to write under a home folder: homes become read-only rather than hidden,
// or the folder could not be opened up. /i makes the folders: names of this process
// only, taken away again.
TEST_F(SystemdUnit, AFolderUnderAHomeKeepsHomesReadOnly) {
    struct Case {
        std::string top;
        std::string mainPath;
        const char* protectHome;
    };
    // The process id in each top folder keeps these paths apart from anything already on the
    // machine.
    std::string own = "uasync-test-" + std::to_string(platform::currentProcessId());
    // The third case starts with "/home" as text but is no home folder, so it must keep
    // ProtectHome=yes; a plain prefix match on the text would get it wrong.
    const Case cases[] = {{"/home/" + own, "/home/" + own + "/markers", "ProtectHome=read-only"},
                          {"/root/" + own, "/root/" + own, "ProtectHome=read-only"},
                          {"/homework-" + own, "/homework-" + own + "/in", "ProtectHome=yes"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mainPath);
        // &c - cases is the case's index, which gives the labels home0, home1 and home2.
        std::string label = "home" + std::to_string(&c - cases);
        std::string name = serviceName(label);
        ServiceCopy uasync = copyService("uasync", label, name, iniText(name));
        platform::fixture::deleteRegKey("Software\\Orvendel");
        platform::fixture::setRegString("Software\\Orvendel\\Common", "Main Path", c.mainPath);
        platform::fixture::setRegString("Software\\Orvendel\\UA Profile", "Log Path", joinPath(uasync.folder, "log"));
        RunResult run = runSwitch(uasync, {"/i"});
        platform::fixture::deleteRegKey("Software\\Orvendel");
        // Owner and mode are read, and the tree removed, before any assertion, so a failing case
        // still leaves no folder under /home or /root.
        bool made = platform::fixture::ownerAndMode(c.mainPath) == "root:root 0750";
        testsupport::removeTree(c.top);
        ASSERT_EQ(run.output, installedTexts());
        EXPECT_TRUE(made);
        std::string unit = readFile(joinPath(unitFolder, name + ".service"));
        // The ProtectHome line must directly follow ProtectSystem=strict.
        EXPECT_NE(unit.find("\nProtectSystem=strict\n" + std::string(c.protectHome) + "\n"), std::string::npos) << unit;
    }
}

// The variables naming the settings file and the ODBC configuration go into the unit
// as /i saw them, made absolute, so the service reads what /i read; a file named
// under a home keeps homes readable. A value that cannot go into a unit refuses.
TEST_F(SystemdUnit, TheEnvironmentOfInstallGoesIntoTheUnit) {
    std::string name = serviceName("environment");
    ServiceCopy probe = copyService("svc_probe", "environment", name, iniText(name));
    platform::setEnv("ODBCINI", "/home/o\"p\\s 50%/odbc.ini");
    platform::setEnv("ODBCSYSINI", "relative/etc");
    ASSERT_EQ(runSwitch(probe, {"/i"}).output, installedTexts());
    std::string unitPath = joinPath(unitFolder, name + ".service");
    std::string unit = readFile(unitPath);
    EXPECT_NE(unit.find("\nEnvironment=\"ODBCINI=/home/o\\\"p\\\\s 50%%/odbc.ini\"\nEnvironment=\"ODBCSYSINI=/"),
              std::string::npos)
        << unit;
    EXPECT_NE(unit.find("/relative/etc\"\nRestart=on-failure\n"), std::string::npos) << unit;
    EXPECT_EQ(unit.find("UASYNC_REGISTRY"), std::string::npos) << "not set, not passed";
    // ODBCINI lies under /home, which turns ProtectHome into read-only even though no writable
    // folder is there.
    EXPECT_NE(unit.find("\nProtectHome=read-only\n"), std::string::npos) << unit;
    expectVerifies(unitPath, probe.folder);

    std::string refused = serviceName("environment2");
    ServiceCopy other = copyService("svc_probe", "environment2", refused, iniText(refused));
    // A newline cannot go into a unit line, so this install is refused and no unit file appears;
    // SystemdUnit's TearDown puts the variable back.
    platform::setEnv("UASYNC_REGISTRY", "/etc/uasync/a\nb.reg");
    EXPECT_EQ(runSwitch(other, {"/i"}).output, installFailedText());
    EXPECT_FALSE(platform::fileExists(joinPath(unitFolder, refused + ".service")));
}

TEST_F(SystemdUnit, RefusedInstallsPrintTheFailureTextAndWriteNothing) {
    struct Case {
        const char* label;
        std::string ini;
        std::string folderName;
    };
    const Case cases[] = {
        {"empty name", "[service]\nname=\n", "empty"},
        {"space in name", "[service]\nname=two words\n", "space"},
        {"slash in name", "[service]\nname=a/b\n", "slash"},
        {"option-like name", "[service]\nname=-x\n", "dash"},
        {"unknown account", "[service]\nname=uasync_test_acct\nloginaccount=no_such_user_uasync\n", "account"},
        {"quote in path", "[service]\nname=uasync_test_quote\n", "quote\"d"},
        {"backslash in path", "[service]\nname=uasync_test_backslash\n", "back\\slash"},
    };
    // A refused install still exits 0 and prints the failure text; these names are never
    // registered through serviceName, so the unit folder must be empty after each case.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        ServiceCopy probe = copyService("svc_probe", c.folderName, "", c.ini);
        RunResult run = runSwitch(probe, {"/i"});
        EXPECT_EQ(run.exitCode, 0);
        EXPECT_EQ(run.output, installFailedText());
        EXPECT_TRUE(unitFiles(unitFolder).empty());
    }
}

TEST_F(SystemdUnit, AFolderItCannotWriteToRefusesTheInstall) {
    std::string name = serviceName("folder");
    ServiceCopy probe = copyService("svc_probe", "folder", name, iniText(name));
    std::string notAFolder = joinPath(unitFolder, "file");
    writeFile(notAFolder, "");
    // The unit folder is first a path that does not exist, then a regular file;
    // ServiceHostTest::SetUp sets the variable afresh for each test, so it need not be put back.
    for (const std::string& folder : {joinPath(unitFolder, "missing"), notAFolder}) {
        SCOPED_TRACE(folder);
        platform::setEnv("UASYNC_SYSTEMD_UNIT_DIR", folder.c_str());
        RunResult run = runSwitch(probe, {"/i"});
        EXPECT_EQ(run.exitCode, 0);
        EXPECT_EQ(run.output, installFailedText());
    }
    // Nothing may land in the real unit folder either.
    EXPECT_TRUE(unitFiles(unitFolder).empty());
}

// ---- the running service ---------------------------------------------------------------

// systemd's side: the notify socket, "READY=1", STATUS= lines, and the signals of
// systemctl stop / kill.
class SystemdNotifyAddress : public SystemdNotify, public ::testing::WithParamInterface<bool> {};

// The parameter picks the notify address: true gives an abstract socket "@<name>", false a socket
// file in the probe's folder.
TEST_P(SystemdNotifyAddress, ReportsEachStateAndEndsAfterTheCycleInProgress) {
    bool abstract = GetParam();
    // uniqueServiceName rather than serviceName: the probe is never installed, only started
    // directly as a process, so there is nothing to remove.
    std::string name = uniqueServiceName("notify");
    ServiceCopy probe = copyService("svc_probe", "notify", name, iniText(name, "[probe]\nperiod=300\n"));
    std::string address = abstract ? "@" + name : joinPath(probe.folder, "notify.sock");
    platform::fixture::NotifyListener systemd(address);
    ASSERT_TRUE(systemd.isOpen());
    // Set only across startProcess, so the child inherits it and later runs in this process do
    // not.
    platform::setEnv("NOTIFY_SOCKET", address.c_str());
    std::string output = joinPath(probe.folder, "output.txt");
    platform::ProcessHandle service = platform::startProcess(probe.executable, {}, output);
    platform::setEnv("NOTIFY_SOCKET", nullptr);
    ASSERT_NE(service, platform::kNoProcess);

    // The expected messages must arrive in the given order, with up to 10 s for each.
    auto expectMessages = [&](std::vector<std::string> expected) {
        for (const std::string& message : expected) {
            std::string got;
            EXPECT_TRUE(systemd.receive(10000, &got)) << "waiting for " << message;
            EXPECT_EQ(got, message);
        }
    };

    expectMessages({"READY=1\nSTATUS=running"});
    EXPECT_TRUE(waitUntil([&] { return cyclesEnded(probe) >= 1; }, 10000)) << "run is going";

    ASSERT_TRUE(platform::fixture::sendControlSignal(service, platform::kControlPause));
    expectMessages({"STATUS=pause pending", "STATUS=paused"});
    size_t ended = cyclesEnded(probe);
    // At least two more cycles must end after paused is reported, so pausing does not hold back
    // the work.
    EXPECT_TRUE(waitUntil([&] { return cyclesEnded(probe) >= ended + 2; }, 10000)) << "paused, the work goes on";

    ASSERT_TRUE(platform::fixture::sendControlSignal(service, platform::kControlContinue));
    // Continuing repeats READY=1 together with the running status.
    expectMessages({"STATUS=continue pending", "READY=1\nSTATUS=running"});

    ASSERT_TRUE(platform::fixture::sendControlSignal(service, platform::kControlStop));
    expectMessages({"STOPPING=1\nSTATUS=stop pending", "STATUS=stopped"});
    int code = -1;
    bool exited = platform::waitProcess(service, 10000, &code);
    // A process still running after 10 s is killed before the assertion, so a failure does not
    // leave it behind.
    if (!exited) platform::killProcess(service);
    ASSERT_TRUE(exited);
    EXPECT_EQ(code, 0);
    // Nothing may reach the console output while the service runs under the notify socket.
    EXPECT_EQ(readFile(output), "");

    expectEndedAfterTheCycleInProgress(probe);
    std::vector<std::string> lines = readLines(probe.logPath);
    EXPECT_NE(findLine(lines, "onPause"), std::string::npos);
    EXPECT_NE(findLine(lines, "onContinue"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(PathOrAbstract, SystemdNotifyAddress, ::testing::Bool());

TEST_F(SystemdNotify, AnUnusableNotifySocketIsLikeNone) {
    std::string name = uniqueServiceName("badsocket");
    ServiceCopy probe = copyService("svc_probe", "badsocket", name, iniText(name));
    // Three addresses: a relative path, "@" with no name, and the root folder; each run must exit
    // 0 with no console output.
    for (const char* address : {"relative.sock", "@", "/"}) {
        SCOPED_TRACE(address);
        platform::setEnv("NOTIFY_SOCKET", address);
        RunResult run = runSwitch(probe, {});
        platform::setEnv("NOTIFY_SOCKET", nullptr);
        EXPECT_EQ(run.exitCode, 0);
        EXPECT_EQ(run.output, "");
    }
    // None of the three runs may have left a line reading exactly "run" in the probe's log.
    EXPECT_EQ(findLine(readLines(probe.logPath), "run"), std::string::npos);
}

// ---- the switches' systemctl calls -----------------------------------------------------

namespace {

// Records its arguments; "show" answers from two files, "start" makes the unit active
// (or only activating while "start-hangs" exists), "stop" inactive; "enable" fails
// while "enable-fails" exists.
const char kRecordingSystemctl[] = R"sh(#!/bin/sh
dir=$(dirname "$0")
echo "$*" >> "$dir/calls"
case " $* " in
  *" show "*) printf 'ActiveState=%s\nStatusText=%s\n' "$(cat "$dir/active")" "$(cat "$dir/status")" ;;
  *" start "*) if [ -e "$dir/start-hangs" ]; then echo activating; else echo active; fi > "$dir/active"
               echo running > "$dir/status" ;;
  *" stop "*) echo inactive > "$dir/active"; echo > "$dir/status" ;;
  *" enable "*) [ -e "$dir/enable-fails" ] && exit 1 ;;
esac
exit 0
)sh";

}  // namespace

void SystemctlCommands::SetUp() {
    SystemdTest::SetUp();
    // GTEST_SKIP() in the base SetUp returns only from that function, so this check keeps the
    // script and the PATH change off hosts without systemd.
    if (IsSkipped()) return;
    bin = testsupport::scratchFolder("systemctl");
    writeFile(joinPath(bin, "systemctl"), kRecordingSystemctl);
    ASSERT_TRUE(platform::fixture::makeExecutable(joinPath(bin, "systemctl")));
    // The unit starts out inactive with an empty status, so the first show of a test has files to
    // read.
    setActive("inactive");
    savedPath = platform::getEnv("PATH");
    // Putting bin first in PATH makes a plain "systemctl" call resolve to the recording script.
    platform::setEnv("PATH", (bin + ":" + savedPath).c_str());
    // systemd runs, as far as the switches can tell.
    platform::setEnv("UASYNC_SYSTEMD_RUN_DIR", bin.c_str());
}

void SystemctlCommands::TearDown() {
    // PATH is restored only when it was saved, which a skipped SetUp never does; the run folder
    // goes back to the path that makes systemd look absent.
    if (!savedPath.empty()) platform::setEnv("PATH", savedPath.c_str());
    platform::setEnv("UASYNC_SYSTEMD_RUN_DIR", joinPath(unitFolder, "no-systemd").c_str());
    SystemdTest::TearDown();
}

std::vector<std::string> SystemctlCommands::takeCalls() {
    // Deleting the file after reading leaves each step with only its own calls; the script's >>
    // creates it again.
    std::vector<std::string> calls = readLines(joinPath(bin, "calls"));
    platform::deleteFile(joinPath(bin, "calls"));
    return calls;
}

void SystemctlCommands::setActive(const std::string& activeState, const std::string& statusText) {
    // Each value is written with a newline, so an empty status text shows as "StatusText=" with
    // nothing after it.
    writeFile(joinPath(bin, "active"), activeState + "\n");
    writeFile(joinPath(bin, "status"), statusText + "\n");
}

TEST_F(SystemctlCommands, EachSwitchCallsThese) {
    std::string name = serviceName("calls");
    ServiceCopy probe = copyService("svc_probe", "calls", name, iniText(name));
    // "--" ends systemctl's options before the unit name, so every call that names the unit
    // carries it.
    const std::string unit = "-- " + name + ".service";
    const std::string show = "--no-ask-password show --property=ActiveState --property=StatusText " + unit;
    using Calls = std::vector<std::string>;

    EXPECT_EQ(runSwitch(probe, {"/i"}).output, installedTexts());
    // Install reloads the daemon before and after enabling the unit.
    EXPECT_EQ(takeCalls(), (Calls{"--no-ask-password daemon-reload", "--no-ask-password enable --quiet " + unit,
                                  "--no-ask-password daemon-reload"}));

    EXPECT_EQ(runSwitch(probe, {"/s"}).output, "");
    // After the start the script leaves the unit active and running, so the third show ends the
    // wait.
    EXPECT_EQ(takeCalls(), (Calls{show, show, "--no-ask-password start --no-block " + unit, show}))
        << "interrogate, the check in start, the start, and the state until it runs";

    RunResult again = runSwitch(probe, {"/s"});
    EXPECT_EQ(again.exitCode, 1);
    EXPECT_EQ(again.output.rfind("CServiceBase::start() : StartService() : ", 0), 0u) << again.output;
    EXPECT_EQ(takeCalls(), (Calls{show, show})) << "it runs already: no second start";

    EXPECT_EQ(runSwitch(probe, {"/p"}).output, "");
    // Pause and continue are signals sent to the main process through kill; the script does not
    // change the state on kill, so the test sets paused, and later running, itself.
    EXPECT_EQ(takeCalls(), (Calls{show, "--no-ask-password kill --kill-who=main --signal=SIGUSR1 " + unit, show}));
    setActive("active", "paused");

    EXPECT_EQ(runSwitch(probe, {"/c"}).output, "");
    EXPECT_EQ(takeCalls(), (Calls{show, "--no-ask-password kill --kill-who=main --signal=SIGUSR2 " + unit, show}));
    setActive("active", "running");

    EXPECT_EQ(runSwitch(probe, {"/q"}).output, "");
    // The script's stop leaves the unit inactive, which the show after it sees.
    EXPECT_EQ(takeCalls(), (Calls{show, "--no-ask-password stop --no-block " + unit, show}));

    RunResult stopAgain = runSwitch(probe, {"/q"});
    EXPECT_EQ(stopAgain.exitCode, 1);
    EXPECT_EQ(stopAgain.output.rfind("CServiceBase::stop() : ControlService() stop : ", 0), 0u) << stopAgain.output;
    EXPECT_EQ(takeCalls(), (Calls{show})) << "a stopped service takes no stop";

    setActive("active", "paused");
    EXPECT_EQ(runSwitch(probe, {"/u"}).output, removedText());
    EXPECT_EQ(takeCalls(), (Calls{show, show, "--no-ask-password stop --no-block " + unit, show,
                                  "--no-ask-password disable --quiet " + unit, "--no-ask-password daemon-reload"}))
        << "a paused service is stopped first";
    EXPECT_FALSE(serviceExists(name));
}

TEST_F(SystemctlCommands, AnInstallThatCannotBeEnabledLeavesNoUnit) {
    std::string name = serviceName("noenable");
    ServiceCopy probe = copyService("svc_probe", "noenable", name, iniText(name));
    // Only enable fails; the expected outcome is the failure text and no unit file, so a unit
    // written before enabling must not stay.
    writeFile(joinPath(bin, "enable-fails"), "");
    EXPECT_EQ(runSwitch(probe, {"/i"}).output, installFailedText());
    EXPECT_TRUE(unitFiles(unitFolder).empty());
}

// A service that stays in "activating": start and getState give up at their limit.
TEST_F(SystemctlCommands, PollingGivesUpAtItsLimit) {
    std::string name = serviceName("hangs");
    // A controller built straight on CServiceBase, given only a name and the probe's path, is
    // enough for install, start and getState.
    struct Controller : CServiceBase {
        explicit Controller(const std::string& n) {
            setName(n);
            setBinaryPath(testsupport::programPath("svc_probe"));
            setStatePolling(300, 20);
        }
    } service(name);
    ASSERT_TRUE(service.install());
    // start-hangs is created after install, so only the start leaves the unit in "activating".
    writeFile(joinPath(bin, "start-hangs"), "");
    service.start(false);
    EXPECT_EQ(service.lastErrorText(), "CServiceBase::start() : not running in time");
    // The unit is still activating, so getState gives -1 and its own error text.
    EXPECT_EQ(service.getState(), -1);
    EXPECT_EQ(service.lastErrorText(), "CServiceBase::getState() : no stable state in time");
    // Deactivating, and active with "pause pending", are waited out to -1 as well; the status
    // "paused" is stable, and a failed unit reads as stopped.
    setActive("deactivating");
    EXPECT_EQ(service.getState(), -1) << "stop pending is waited out too";
    setActive("active", "pause pending");
    EXPECT_EQ(service.getState(), -1);
    setActive("active", "paused");
    EXPECT_EQ(service.getState(), static_cast<int>(platform::kStatePaused));
    setActive("failed");
    EXPECT_EQ(service.getState(), static_cast<int>(platform::kStateStopped));
}
