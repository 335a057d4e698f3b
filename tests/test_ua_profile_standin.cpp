// The stand-in servers' own rules: what they refuse to start with, and ports of choice.
#include "platform/clock.h"
#include "platform/files.h"
#include "platform/process.h"
#include "profile_client/client_config.h"
#include "profile_client/http_exchange.h"
#include "profile_client/request_text.h"
#include "test_support.h"
#include "test_ua_profile_support.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using namespace testsupport;

namespace {

// Runs standin_server to its end with these arguments, sends its output to refused.out in the
// folder, and returns the exit code.
int runStandin(const std::string& folder, const std::vector<std::string>& args) {
    return platform::runProcess(programPath("standin_server"), args, joinPath(folder, "refused.out"));
}

}  // namespace

TEST(StandinServer, RefusesToStartWithoutUsableSettings) {
    std::string folder = scratchFolder("standin-refusals");
    std::string good = joinPath(folder, "good.dat");
    std::string bad = joinPath(folder, "bad.dat");
    writeFile(good, "subscriber 1 2 3 4 model\n");
    // bad.dat is good.dat plus a profile line naming missing.xml, a file that never exists in the
    // folder.
    writeFile(bad, "subscriber 1 2 3 4 model\nprofile 2 missing.xml\n");
    struct Case {
        const char* what;
        std::vector<std::string> args;
    };
    // "127.0.0" has only three parts. An offset of 70000 pushes every port past 65535.
    const Case cases[] = {
        {"NotLoopback", {"--address", "10.0.0.1", "--data", good, "--account", "a", "--password", "p"}},
        {"NotAnAddress", {"--address", "127.0.0", "--data", good, "--account", "a", "--password", "p"}},
        {"MissingDataFile", {"--address", "127.0.0.1", "--data", joinPath(folder, "none.dat"), "--account", "a"}},
        {"DataFileNamingAMissingFile", {"--address", "127.0.0.1", "--data", bad, "--account", "a"}},
        {"UnknownOption", {"--address", "127.0.0.1", "--data", good, "--account", "a", "--colour", "red"}},
        {"OptionWithoutValue", {"--address", "127.0.0.1", "--data", good, "--account"}},
        {"NoAccount", {"--address", "127.0.0.1", "--data", good}},
        {"PortOutOfRange", {"--address", "127.0.0.1", "--data", good, "--account", "a", "--port-offset", "70000"}},
    };
    // Each refusal must end with exit code 2, and a failing case is reported under its name.
    for (const Case& c : cases) EXPECT_EQ(runStandin(folder, c.args), 2) << c.what;
}

// A second server on an address the first already serves must end with exit code 3, the code
// tryAddress treats as a taken address.
TEST(StandinServer, AddressAlreadyServedEndsWithThree) {
    StandinServers first("standin-first", kStandinAccount, kStandinPassword);
    ASSERT_TRUE(startTestStandin(first)) << first.output();
    std::string folder = scratchFolder("standin-second");
    writeFile(joinPath(folder, "s.dat"), "subscriber 1 2 3 4 model\n");
    EXPECT_EQ(runStandin(folder, {"--address", first.address(), "--data", joinPath(folder, "s.dat"), "--account",
                                  kStandinAccount, "--password", kStandinPassword}),
              3);
}

TEST(StandinServer, PortsOfChoiceServeTheSameAnswers) {
    std::string folder = scratchFolder("standin-ports");
    std::string address = randomLoopbackAddress();
    std::string ready = joinPath(folder, "ready");
    writeFile(joinPath(folder, "s.dat"), "subscriber 0161234567 01612345678 CID1 4500 KX-100\n");
    platform::ProcessHandle server = platform::startProcess(
        programPath("standin_server"),
        {"--address", address, "--data", joinPath(folder, "s.dat"), "--account", "u", "--password", "p",
         "--port-offset", "20000", "--mapping-port", "30084", "--ready-file", ready},
        joinPath(folder, "standin.out"));
    ASSERT_NE(server, platform::kNoProcess);
    // Waits up to 30 s in 20 ms steps; if the file never appears, the comparison below fails.
    for (int waited = 0; waited < 30000 && !platform::fileExists(ready); waited += 20) platform::sleepMs(20);
    // The offset 20000 is added to 85 and 80, giving 20085 and 20080, while the mapping port is
    // taken as given, 30084.
    EXPECT_EQ(readFile(ready), "20085 20080 30084\n");

    client_set_servers(address.c_str(), address.c_str());  // the realm follows the host
    char request[kRequestTextSize] = {0};
    // The request text goes into a buffer of kRequestTextSize; a result of 0 means it was
    // composed.
    ASSERT_EQ(compose_request("u", "p", "/Info/SearchMappingInfo.jsp?min=0161234567", request), 0);
    // Zero-filled, so the reply reads as a NUL-ended string when it is shorter than the buffer.
    std::unique_ptr<char[]> body(new char[8200]());
    EXPECT_EQ(request_proc(address.c_str(), 30084, request, body.get(), 8200), 0);
    // The mapping answer for MIN 0161234567 must carry that subscriber's MDN in its mdn field.
    EXPECT_NE(std::string(body.get()).find("mdn <input type=\"text\" name=\"mdn\" value=\"01612345678\""),
              std::string::npos);
    // The profile is asked for by the MDN found above, on the offset profile port 20080.
    ASSERT_EQ(compose_request("u", "p", "/UAProfile/01612345678.xml", request), 0);
    EXPECT_EQ(request_proc(address.c_str(), 20080, request, body.get(), 8200), 0);
    EXPECT_NE(std::string(body.get()).find("<prf:Model>KX-100</prf:Model>"), std::string::npos);
    client_set_servers("127.0.0.1", "127.0.0.1");
    platform::killProcess(server);
}

// The stand-in explains itself: its usage on --help (exit 0) and after a bad command line (exit 2).
TEST(StandinServerUsage, HelpAndBadArgumentsShowTheUsage) {
    std::string out = testsupport::joinPath(testsupport::scratchFolder("standin-usage"), "out.txt");
    EXPECT_EQ(platform::runProcess(testsupport::programPath("standin_server"), {"--help"}, out), 0);
    // An rfind from position 0 that returns 0 checks that the output begins with the usage line.
    EXPECT_EQ(testsupport::readFile(out).rfind("usage: standin_server --address", 0), 0u) << testsupport::readFile(out);
    EXPECT_NE(testsupport::readFile(out).find("realm uaprofile@HOST"), std::string::npos);
    // "--adress" is not an option the server knows, so it must print the bad-command-line line
    // followed by the usage and exit with 2.
    EXPECT_EQ(platform::runProcess(testsupport::programPath("standin_server"), {"--adress", "127.0.0.66"}, out), 2);
    EXPECT_EQ(testsupport::readFile(out).rfind("standin_server: bad command line\nusage: ", 0), 0u)
        << testsupport::readFile(out);
}
