/*
 * Builds and inspects copies of the test services for the host tests: copyService puts a test
 * program with its own ini file in a fresh scratch folder, runSwitch runs it with arguments and
 * returns its exit code and captured output, and the manager queries open the service through
 * OpenedService, whose destructor closes both handles. readLines drops CR, so log checks such as
 * expectEndedAfterTheCycleInProgress can compare whole lines in order. On systemd hosts
 * ServiceHostTest points unit writing at a scratch folder in SetUp. TearDown stops and deletes
 * every name handed out by serviceName, so a test must take its names from there to have them
 * cleaned up.
 */
#include "test_service_support.h"

#include "platform/clock.h"
#include "platform/console.h"
#include "platform/files.h"
#include "platform/ini.h"
#include "platform/service_fixture.h"
#include "platform/service_manager.h"
#include "test_support.h"

#include <sstream>

using namespace testsupport;

namespace servicetest {

namespace {

// The EUC-KR bytes of a console text as a program started from this one prints them
// into a file: as they are, or in UTF-8 where the locale's charset is UTF-8.
std::string printedText(const char* hex) {
    std::string bytes;
    // Reads the hex string two digits at a time, so "4142" gives "AB"; an odd last digit is
    // ignored by the p[1] test.
    for (const char* p = hex; p[0] && p[1]; p += 2) bytes += static_cast<char>(std::stoi(std::string(p, 2), nullptr, 16));
    // Any console form other than UTF-8 keeps the EUC-KR bytes unchanged.
    if (platform::consoleForm() != platform::kConsoleUtf8) return bytes;
    return platform::eucKrToUtf8(bytes.data(), bytes.size());
}

// Opens the manager and the named service, each closed at the end.
struct OpenedService {
    platform::ServiceHandle manager;
    platform::ServiceHandle service;

    // openService is called only when the manager opened; otherwise service holds kNoService and
    // serviceExists reports false.
    explicit OpenedService(const std::string& name)
        : manager(platform::openServiceManager(platform::kManagerAllAccess)),
          service(manager ? platform::openService(manager, name.c_str(), platform::kServiceAllAccess)
                          : platform::kNoService) {}
    ~OpenedService() {
        platform::closeServiceHandle(service);
        platform::closeServiceHandle(manager);
    }
};

}  // namespace

std::string installedTexts() {
    // The middle text is split so that the ASCII "id/pw" sits between two parts, each converted on
    // its own.
    return printedText("bcadbaf1bdbab0a120c1a4bbf3c0fbc0b8b7ce20bcb3c4a120b5c7befabdc0b4cfb4d92e0a") +
           printedText("bab8bec8c0bb20c0a7c7d820bcb3c1a420c6c4c0cfc0c720") + "id/pw" +
           printedText("b8a620bbe8c1a6c7cfbdc3b1e220b9d9b6f8b4cfb4d92e");
}

std::string installFailedText() { return printedText("bcadbaf1bdba20bcb3c4a1b8a620bdc7c6d0c7cfbfb4bdc0b4cfb4d92e0a"); }

std::string removedText() { return printedText("bcadbaf1bdbab0a120c1a4bbf3c0fbc0b8b7ce20c1a6b0c520b5c7befabdc0b4cfb4d92e"); }

std::string uniqueServiceName(const std::string& label) {
    // The process id keeps parallel test processes apart, and the label keeps names apart within
    // one process.
    return "uasync_test_" + std::to_string(platform::currentProcessId()) + "_" + label;
}

std::string iniText(const std::string& name, const std::string& more) {
    // Lines end in CR LF; `more` follows the description line, so it can add keys or further
    // sections such as "[probe]".
    return "[service]\r\nname=" + name + "\r\ndisplayname=Test " + name + "\r\ndescription=Test service " + name +
           "\r\n" + more;
}

ServiceCopy copyService(const std::string& program, const std::string& folderName, const std::string& name,
                        const std::string& ini) {
    ServiceCopy copy;
    copy.folder = joinPath(scratchFolder("services"), folderName);
    removeTree(copy.folder);
    platform::createFolder(copy.folder);
    std::string source = programPath(program);
    // The copy keeps ".exe" only when the built program has it, so the platform's ini-path rule
    // sees the same form of file name.
    std::string suffix = source.size() > 4 && source.substr(source.size() - 4) == ".exe" ? ".exe" : "";
    copy.executable = joinPath(copy.folder, program + suffix);
    EXPECT_TRUE(platform::fixture::copyExecutable(source, copy.executable)) << source;
    copy.iniPath = platform::iniPathForExecutable(copy.executable);
    // Swaps the last three characters of the ini path for "log", e.g. "svc_probe.ini" becomes
    // "svc_probe.log".
    copy.logPath = copy.iniPath.substr(0, copy.iniPath.size() - 3) + "log";
    copy.name = name;
    if (!ini.empty()) writeFile(copy.iniPath, ini);
    return copy;
}

RunResult runSwitch(const ServiceCopy& copy, const std::vector<std::string>& args) {
    // A counter shared by the whole process gives each run its own output file in the copy's
    // folder; the file is removed once it has been read.
    static int runs = 0;
    std::string outputPath = joinPath(copy.folder, "output-" + std::to_string(++runs) + ".txt");
    int code = platform::runProcess(copy.executable, args, outputPath);
    RunResult result{code, readFile(outputPath)};
    platform::deleteFile(outputPath);
    return result;
}

bool serviceExists(const std::string& name) { return OpenedService(name).service != platform::kNoService; }

uint32_t serviceState(const std::string& name) {
    OpenedService opened(name);
    platform::ServiceStatus status{};
    // 0 stands both for a service that cannot be opened and for a status query that fails.
    if (!opened.service || !platform::queryServiceStatus(opened.service, &status)) return 0;
    return status.currentState;
}

void removeService(const std::string& name) {
    OpenedService opened(name);
    if (!opened.service) return;
    platform::ServiceStatus status{};
    // The stop's outcome is ignored and deletion follows at once; TearDown then waits up to 10 s
    // for the name to disappear.
    platform::controlService(opened.service, platform::kControlStop, &status);
    platform::deleteService(opened.service);
}

bool waitUntil(const std::function<bool()>& condition, int timeoutMs) {
    uint32_t since = platform::tickMs();
    for (;;) {
        if (condition()) return true;
        // The tick difference is taken unsigned before the cast, so a wrap of the 32-bit counter
        // still gives the elapsed time; the condition is checked before the timeout, so a timeout
        // of 0 still evaluates it once.
        if (static_cast<int>(platform::tickMs() - since) >= timeoutMs) return false;
        platform::sleepMs(20);
    }
}

std::vector<std::string> readLines(const std::string& path) {
    std::vector<std::string> lines;
    std::istringstream in(readFile(path));
    std::string line;
    while (std::getline(in, line)) {
        // A trailing CR is dropped so that files with CR LF line ends compare like LF ones; a last
        // line without a newline is still returned.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(line);
    }
    return lines;
}

size_t countLines(const std::string& path, const std::string& line) {
    size_t n = 0;
    for (const std::string& l : readLines(path)) n += l == line;
    return n;
}

size_t findLine(const std::vector<std::string>& lines, const std::string& line, size_t from) {
    for (size_t i = from; i < lines.size(); ++i) {
        if (lines[i] == line) return i;
    }
    return std::string::npos;
}

size_t cyclesEnded(const ServiceCopy& probe) {
    size_t n = 0;
    // Any line containing " end" counts, wherever it sits in the line.
    for (const std::string& line : readLines(probe.logPath)) n += line.find(" end") != std::string::npos;
    return n;
}

void expectEndedAfterTheCycleInProgress(const ServiceCopy& probe) {
    std::vector<std::string> lines = readLines(probe.logPath);
    // Example: onStop at 10, a begin at 11, its end at 12 and run ended at 13 give one begin, a
    // distance of 3 and an end line just before, and lines.size() must then be 15, with
    // "destroyed" at 14.
    size_t stopAt = findLine(lines, "onStop");
    ASSERT_NE(stopAt, std::string::npos);
    size_t runEnded = findLine(lines, "run ended", stopAt);
    ASSERT_NE(runEnded, std::string::npos);
    // The flag is cleared only once stopped has been reported, so while that report
    // is on its way one more cycle may begin; never a second one.
    size_t begun = 0;
    for (size_t i = stopAt + 1; i < runEnded; ++i) begun += lines[i].find(" begin") != std::string::npos;
    EXPECT_LE(begun, 1u);
    EXPECT_LE(runEnded - stopAt, 4u);
    if (runEnded - stopAt > 1) {
        EXPECT_NE(lines[runEnded - 1].find(" end"), std::string::npos) << "a cycle ends whole";
    }
    // Exactly one line may follow run ended, and it must be "destroyed".
    ASSERT_EQ(lines.size(), runEnded + 2);
    EXPECT_EQ(lines.back(), "destroyed");
}

void ServiceHostTest::SetUp() {
    // Elsewhere nothing is redirected. The run folder names a path under the units folder that is
    // never created, which the header says makes systemd look not running; NOTIFY_SOCKET is
    // cleared, so a started service notifies only when the test sets it.
    if (!platform::fixture::serviceManagerIsSystemd()) return;
    unitFolder = scratchFolder("units");
    platform::setEnv("UASYNC_SYSTEMD_UNIT_DIR", unitFolder.c_str());
    platform::setEnv("UASYNC_SYSTEMD_RUN_DIR", joinPath(unitFolder, "no-systemd").c_str());
    platform::setEnv("NOTIFY_SOCKET", nullptr);
}

void ServiceHostTest::TearDown() {
    for (const std::string& name : createdNames) {
        removeService(name);
        // The wait's result is ignored, so a service that lingers only makes TearDown return after
        // 10 s.
        waitUntil([&] { return !serviceExists(name); }, 10000);
    }
}

std::string ServiceHostTest::serviceName(const std::string& label) {
    createdNames.push_back(uniqueServiceName(label));
    return createdNames.back();
}

}  // namespace servicetest
