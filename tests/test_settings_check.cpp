// "/t": every setting in effect with where it came from, then the folders, the database
// and both servers; the first problem ends it with a non-zero exit code and its reason.
#include "end_to_end_world.h"
#include "platform/files.h"
#include "platform/process.h"
#include "platform/registry_fixture.h"
#include "platform/service_manager.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

using namespace e2e;

namespace {

// Both key paths are relative to HKEY_LOCAL_MACHINE, as the expected texts in the view tests show.
const char* const kCommon = "Software\\Orvendel\\Common";
const char* const kUAProfile = "Software\\Orvendel\\UA Profile";

// The exit code of a "/t" run together with everything it wrote to its output file.
struct Check {
    int code;
    std::string output;
};

// The leak-check guard lives until the child has run, so it covers the whole runProcess call.
// Output goes to check.out in the given folder, which is then read back whole.
Check runCheck(const std::string& folder) {
    std::string out = testsupport::joinPath(folder, "check.out");
    testsupport::ChildLeakCheckOff leakCheckOff;
    int code = platform::runProcess(testsupport::programPath("uasync"), {"/t"}, out);
    return Check{code, testsupport::readFile(out)};
}

}  // namespace

// The world uses the Sqlite driver; the test is skipped if the world is unusable and fails if its
// servers do not start.
TEST(EndToEndSettingsCheck, GoodSettingsPassAndEachBrokenOneIsNamed) {
    World world("SettingsCheck", dbtest::Driver::Sqlite);
    if (!world.usable()) GTEST_SKIP() << world.problem();
    ASSERT_TRUE(world.startServers()) << world.problem();
    std::string folder = testsupport::scratchFolder("settings-check");
    std::string aFile = testsupport::joinPath(folder, "a-file");
    testsupport::writeFile(aFile, "");
    // True only when the registry is backed by a file, which the syntax case at the end needs.
    const bool registryFile = !platform::fixture::registryFilePath().empty();
    struct Case {
        const char* what;
        std::function<void()> breakIt;
        std::string named;  // in the problem's line; empty: no problem
    };
    // Each case breaks one setting on top of the world's good settings, and its named text must
    // appear on the first "Problem: " line. Changing Profile Server changes the Digest realm, so a
    // correct password is still refused with HTTP 401.
    const Case cases[] = {
        {"good settings", [] {}, ""},
        {"a password beyond its field", [] { platform::fixture::setRegString(kCommon, "UA Profile PW", std::string(16, 'p')); },
         "UA Profile PW is 16 characters long"},
        {"a number stored as text", [] { platform::fixture::setRegString(kUAProfile, "Sync Timer", "30"); },
         "Sync Timer is stored as REG_SZ"},
        {"a misspelt name", [] { platform::fixture::setRegDword(kUAProfile, "Sycn Timer", 30); },
         "Registry value \"Sycn Timer\""},
        {"a missing Main Path", [&] { platform::fixture::setRegString(kCommon, "Main Path", testsupport::joinPath(folder, "none")); },
         "Main Path " + testsupport::joinPath(folder, "none") + " is not a folder that exists"},
        {"a Log Path that is a file", [&] { platform::fixture::setRegString(kUAProfile, "Log Path", aFile); },
         "Log Path " + aFile + " is not a folder that exists"},
        {"an unknown data source", [] { platform::fixture::setRegString(kCommon, "ODBC DSN", "uasync_no_such_source"); },
         "the data source \"uasync_no_such_source\" does not connect: SQLSTATE IM002"},
        {"a wrong password", [] { platform::fixture::setRegString(kCommon, "UA Profile PW", "wrong"); },
         "did not answer a query with the account: HTTP 401: the account was refused"},
        {"no mapping server", [] { platform::fixture::setRegString(kUAProfile, "Mapping Server", "127.0.0.66"); },
         "the mapping server 127.0.0.66:84 did not answer a query with the account: "},
        {"another profile server, so another realm", [] { platform::fixture::setRegString(kUAProfile, "Profile Server", "127.0.0.66"); },
         "HTTP 401: the account was refused (Digest realm uaprofile@127.0.0.66, which follows Profile Server)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Clearing the tree and rewriting the good settings each time keeps the breakages from
        // piling up.
        platform::fixture::deleteRegKey("Software\\Orvendel");
        world.writeSettings();
        c.breakIt();
        Check check = runCheck(folder);
        // Every run lists the settings first, including the ones that fail.
        EXPECT_NE(check.output.find("  Main Path = "), std::string::npos) << check.output;
        if (c.named.empty()) {
            EXPECT_EQ(check.code, 0) << check.output;
            EXPECT_NE(check.output.find("No problem found"), std::string::npos) << check.output;
            // The password is shown only as its length with its source, and the next check
            // confirms the text itself never appears.
            EXPECT_NE(check.output.find("  UA Profile PW = (" + std::to_string(std::string(kPassword).size()) +
                                        " characters) (registry)"),
                      std::string::npos)
                << check.output;
            EXPECT_EQ(check.output.find(kPassword), std::string::npos) << "no password is shown";
        } else {
            EXPECT_EQ(check.code, 1) << check.output;
            // Only the first problem line is searched, from "Problem: " up to the next newline.
            size_t line = check.output.find("Problem: ");
            ASSERT_NE(line, std::string::npos) << check.output;
            EXPECT_NE(check.output.substr(line, check.output.find('\n', line) - line).find(c.named), std::string::npos)
                << check.output;
        }
    }
    if (registryFile) {
        // A lost closing quote: the line is named with its number.
        platform::fixture::deleteRegKey("Software\\Orvendel");
        world.writeSettings();
        std::string text = testsupport::readFile(platform::fixture::registryFilePath());
        // A section is appended whose value lacks its closing quote; the check must ignore that
        // line and name it, with its text, and still exit with 1.
        text += "\r\n[HKEY_LOCAL_MACHINE\\Software\\Orvendel\\UA Profile]\r\n\"Log Path\"=\"/tmp\r\n";
        testsupport::writeFile(platform::fixture::registryFilePath(), text);
        Check check = runCheck(folder);
        EXPECT_EQ(check.code, 1) << check.output;
        EXPECT_NE(check.output.find("is not registry syntax: ignored"), std::string::npos) << check.output;
        EXPECT_NE(check.output.find(": \"Log Path\"=\"/tmp is not"), std::string::npos) << check.output;
    }
}

// A unit that keeps the file system read-only lets the service write only under its
// ReadWritePaths=, drop-ins included.
TEST(EndToEndSettingsCheck, TheUnitsSandboxMustLetTheServiceWriteItsFolders) {
    // The same file-registry test is used to decide whether the platform has a unit sandbox.
    if (platform::fixture::registryFilePath().empty()) GTEST_SKIP() << "no unit sandbox on this platform";
    std::string folder = testsupport::scratchFolder("sandbox-check");
    std::string own = testsupport::joinPath(folder, "etc");
    std::string packaged = testsupport::joinPath(folder, "lib");
    platform::createFolders(testsupport::joinPath(packaged, "svc.service.d"));
    platform::createFolders(own);
    // The two variables point the unit search at scratch folders: own stands for the local unit
    // folder and packaged for the package's.
    platform::setEnv("UASYNC_SYSTEMD_UNIT_DIR", own.c_str());
    platform::setEnv("UASYNC_PACKAGE_UNIT_DIR", packaged.c_str());
    std::string why;
    // No unit file exists yet, so any folder is writable.
    EXPECT_TRUE(platform::serviceMayWrite("svc", "/opt/z", why)) << "no unit, no confinement";
    // The package unit makes the file system strict and allows two folders, one of them with a "-"
    // prefix; the drop-in adds /srv/in.
    testsupport::writeFile(testsupport::joinPath(packaged, "svc.service"),
                           "[Service]\nProtectSystem=strict\nReadWritePaths=/var/lib/svc -/var/log/svc\n");
    testsupport::writeFile(testsupport::joinPath(packaged, "svc.service.d/local.conf"),
                           "[Service]\nReadWritePaths=/srv/in\n");
    struct Case {
        const char* folder;
        bool writable;
    };
    // Subfolders of an allowed folder are writable, but /var/lib/svcx is not, although it starts
    // with the text /var/lib/svc.
    const Case cases[] = {{"/var/lib/svc", true},   {"/var/lib/svc/markers", true}, {"/var/log/svc", true},
                          {"/srv/in/x", true},      {"/var/lib/svcx", false},       {"/opt/z", false}};
    for (const Case& c : cases) {
        why.clear();
        EXPECT_EQ(platform::serviceMayWrite("svc", c.folder, why), c.writable) << c.folder;
        if (!c.writable) {
            // Each refusal must point the user to "systemctl edit svc".
            EXPECT_NE(why.find("systemctl edit svc"), std::string::npos) << why;
        }
    }
    // A unit in own replaces the package's unit, and it has no ProtectSystem line, so /opt/z
    // becomes writable.
    testsupport::writeFile(testsupport::joinPath(own, "svc.service"), "[Service]\nReadWritePaths=/var/lib/svc\n");
    EXPECT_TRUE(platform::serviceMayWrite("svc", "/opt/z", why)) << "the own unit replaces the package's: not strict";
    // Passing nullptr clears the two variables, so later tests do not inherit the scratch unit
    // folders.
    platform::setEnv("UASYNC_SYSTEMD_UNIT_DIR", nullptr);
    platform::setEnv("UASYNC_PACKAGE_UNIT_DIR", nullptr);
}
