// The console lines that begin the work: where the settings came from and which
// servers are asked.
#include "platform/registry_fixture.h"
#include "profile_client/client_config.h"
#include "sync/SyncService.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct StartReportRegistry : ::testing::Test {
    void SetUp() override { platform::fixture::deleteRegKey("Software\\Orvendel"); }
    void TearDown() override {
        platform::fixture::deleteRegKey("Software\\Orvendel");
        client_set_servers("127.0.0.1", "127.0.0.1");
    }

    std::string report() {
        SyncService service;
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
    EXPECT_NE(console.find(" >> Settings read from "), std::string::npos) << console;
    EXPECT_EQ(console.find("defaults"), std::string::npos) << console;
    EXPECT_NE(console.find(" >> Profile server profile.example.net, mapping server 127.0.0.9\n"), std::string::npos)
        << console;
}

TEST_F(StartReportRegistry, AMissingKeyIsNamed) {
    platform::fixture::setRegString("Software\\Orvendel\\UA Profile", "Mapping Server", "");
    std::string console = report();
    EXPECT_NE(console.find("HKEY_LOCAL_MACHINE\\Software\\Orvendel\\Common"), std::string::npos) << console;
    EXPECT_NE(console.find("whose values are the defaults\n"), std::string::npos) << console;
    EXPECT_EQ(console.find("UA Profile"), std::string::npos) << console;
    EXPECT_NE(console.find(" >> Profile server 127.0.0.1, mapping server 127.0.0.1\n"), std::string::npos)
        << console;
}
