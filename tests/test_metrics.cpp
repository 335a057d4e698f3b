// The metrics file: the polling cycle run in this process with "Metrics File" set,
// through updates, failures and a server outage, then the file read back as a
// monitoring system reads it (by promtool, and through a real node exporter's scrape).
#include "end_to_end_world.h"

#include <gtest/gtest.h>

#include "platform/files.h"
#include "platform/process.h"
#include "platform/registry_fixture.h"
#include "profile_client/client_config.h"
#include "profile_client/client_log.h"
#include "platform/sockets.h"
#include "sync/SyncService.h"
#include "sync/metrics.h"
#include "test_support.h"
#include "uasync_version.h"

#include <atomic>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

using e2e::World;
using e2e::markerOf;
using testsupport::joinPath;

namespace {

const char* const kUAProfile = "Software\\Orvendel\\UA Profile";
// The loopback address of the node exporter these tests start.
const char* const kExporterAddress = "127.0.0.68";

uint32_t g_nowMs = 0;
uint32_t testClock() { return g_nowMs; }

bool native() { return platform::kPathSeparator == '/'; }

// Samples by series ("name{labels}"), as a scraper reads them; HELP and TYPE lines aside.
using Samples = std::map<std::string, std::string>;

Samples samplesOf(const std::string& text) {
    Samples samples;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        if (line.empty() || line[0] == '#') continue;
        size_t space = line.rfind(' ');
        samples[line.substr(0, space)] = line.substr(space + 1);
    }
    return samples;
}

double number(const Samples& s, const std::string& series) {
    auto found = s.find(series);
    if (found == s.end()) {
        ADD_FAILURE() << "no sample " << series;
        return -1;
    }
    return std::stod(found->second);
}

// The service of this process on the world's settings, with the test's clock.
struct MetricsService {
    MetricsService(World& world, const std::string& metricsFile) {
        world.writeSettings();
        platform::fixture::setRegDword(kUAProfile, "Retry Minutes", 60);
        platform::fixture::setRegString(kUAProfile, "Metrics File", metricsFile);
        service.init();
        service.setClock(testClock);
        g_nowMs = 1000;
    }
    ~MetricsService() {
        platform::fixture::setRegString(kUAProfile, "Metrics File", "");
        client_set_servers("127.0.0.1", "127.0.0.1");
        client_log_configure(0, "");
    }
    void cyclesFor(uint32_t spanMs) {
        for (uint32_t t = 0; t < spanMs; t += 100) {
            g_nowMs += 100;
            service.runCycle();
        }
    }
    SyncService service;
};

// The whole answer to a GET of `path`, read until the server closes; empty when no
// answer came within a few seconds.
std::string httpGet(const char* host, uint16_t port, const std::string& path) {
    platform::Socket s = platform::tcpSocket();
    if (s == platform::kInvalidSocket) return std::string();
    std::string answer;
    if (platform::connectTo(s, platform::ipv4Address(host), port) == 0) {
        std::string request = "GET " + path + " HTTP/1.0\r\nHost: " + host + "\r\n\r\n";
        if (platform::sendBytes(s, request.data(), static_cast<int>(request.size())) == static_cast<int>(request.size())) {
            char buffer[4096];
            while (platform::waitSocket(s, true, false, 5, 0).readable) {
                int n = platform::recvBytes(s, buffer, sizeof buffer);
                if (n <= 0) break;
                answer.append(buffer, static_cast<size_t>(n));
            }
        }
    }
    platform::closeSocket(s);
    return answer;
}

struct Subscriber {
    std::string phone;   // as in the marker's name
    std::string mapped;  // as the mapping server knows it
};

}  // namespace

// Two updates, a failure, a rejected name, a marker kept for want of its error copy,
// then the mapping server gone with a marker waiting for it: every count in the file.
TEST(EndToEndMetrics, TheFileCountsMarkersCyclesAndAnOutage) {
    World w("metrics-counts", dbtest::Driver::Sqlite);
    if (!w.usable()) GTEST_SKIP() << w.problem();
    const Subscriber known[] = {{"01101111111", "0111111111"}, {"01102222222", "0112222222"}};
    for (const Subscriber& s : known) {
        w.addSubscriber({s.mapped, "0109999" + s.phone.substr(7), "M" + s.phone.substr(7)});
        w.addRow(s.phone);
        w.dropMarker(markerOf(w, s.phone));
    }
    w.addRow("01103333333");
    w.dropMarker(markerOf(w, "01103333333"));  // a number the mapping server does not know
    w.dropMarker("bad-table_phone_mdn_model_01104444444.msg");
    w.addSubscriber({"0117777777", "01099997777", "M7"});
    w.dropMarker(markerOf(w, "01107777777"));  // a known number without its row
    ASSERT_TRUE(w.startServers()) << w.problem();
    std::string folder = testsupport::scratchFolder("metrics-counts-out");
    std::string file = joinPath(folder, "uasync.prom");
    platform::fixture::setRegDword(kUAProfile, "Commit Batch", 5);
    double before = unixTimeNow();
    MetricsService cycle(w, file);

    cycle.cyclesFor(1000);
    ASSERT_TRUE(platform::fileExists(file)) << "written after the cycle with markers";
    EXPECT_FALSE(platform::fileExists(file + ".tmp"));
    Samples first = samplesOf(testsupport::readFile(file));
    EXPECT_EQ(first["uasync_markers_total{outcome=\"updated\"}"], "2");
    EXPECT_EQ(first["uasync_markers_total{outcome=\"failed\"}"], "1");
    EXPECT_EQ(first["uasync_markers_total{outcome=\"rejected\"}"], "1");
    EXPECT_EQ(first["uasync_server_up{server=\"mapping\"}"], "1");

    // No error folder can be made (a file holds its name): a rejected marker is kept.
    testsupport::removeTree(joinPath(w.logRoot(), "ErrorData"));
    testsupport::writeFile(joinPath(w.logRoot(), "ErrorData"), "");
    w.dropMarker("bad-table_phone_mdn_model_01105555555.msg");
    cycle.cyclesFor(1000);
    // The mapping server goes away while a marker waits for it (Retry Minutes 60).
    w.stopServers();
    w.addRow("01106666666");
    w.dropMarker(markerOf(w, "01106666666"));
    cycle.cyclesFor(3000);
    cycle.service.writeMetrics();  // as at stop

    Samples s = samplesOf(testsupport::readFile(file));
    // The kept marker and the one waiting are in the folder; the mapping server is away.
    const std::pair<const char*, const char*> expected[] = {
        {"uasync_markers_total{outcome=\"updated\"}", "2"},  {"uasync_markers_total{outcome=\"failed\"}", "1"},
        {"uasync_markers_total{outcome=\"rejected\"}", "1"}, {"uasync_markers_total{outcome=\"kept\"}", "1"},
        {"uasync_markers_total{outcome=\"no_row\"}", "1"},   {"uasync_cycles_total", "50"},
        {"uasync_markers_waiting", "2"},                      {"uasync_markers_waiting_outage", "1"},
        {"uasync_server_up{server=\"mapping\"}", "0"},      {"uasync_server_outages_total{server=\"mapping\"}", "1"},
        {"uasync_server_up{server=\"profile\"}", "1"},      {"uasync_server_outages_total{server=\"profile\"}", "0"},
        {"uasync_server_up{server=\"database\"}", "1"},     {"uasync_server_outages_total{server=\"database\"}", "0"},
    };
    for (const auto& e : expected) EXPECT_EQ(s[e.first], e.second) << e.first;
    // Queries: the mapping of four numbers and the attempts of the outage; the profile
    // of the three mapped; their three updates.
    EXPECT_GE(number(s, "uasync_query_duration_seconds_count{server=\"mapping\"}"), 5);
    EXPECT_EQ(s["uasync_query_duration_seconds_count{server=\"profile\"}"], "3");
    EXPECT_EQ(s["uasync_query_duration_seconds_count{server=\"database\"}"], "3");
    for (const char* server : {"mapping", "profile", "database"}) {
        SCOPED_TRACE(server);
        std::string labels = std::string("{server=\"") + server + "\"";
        EXPECT_EQ(s["uasync_query_duration_seconds_bucket" + labels + ",le=\"+Inf\"}"],
                  s["uasync_query_duration_seconds_count" + labels + "}"]);
        double previous = 0;
        for (const char* le : {"0.001", "0.0025", "0.005", "0.01", "0.025", "0.05", "0.1", "0.25", "0.5", "1", "2.5", "5"}) {
            double bucket = number(s, "uasync_query_duration_seconds_bucket" + labels + ",le=\"" + le + "\"}");
            EXPECT_GE(bucket, previous) << le;
            previous = bucket;
        }
    }
    EXPECT_EQ(s["uasync_settings_info{version=\"" UASYNC_VERSION
                "\",polling_period_seconds=\"0.1\",query_workers=\"1\",retry_minutes=\"60\",commit_batch=\"5\"}"],
              "1");
    double now = unixTimeNow();
    EXPECT_GE(number(s, "uasync_last_cycle_end_time_seconds"), before);
    EXPECT_LE(number(s, "uasync_last_cycle_end_time_seconds"), now + 0.001);  // rounded to the millisecond
    EXPECT_GE(number(s, "uasync_last_cycle_duration_seconds"), 0);
    EXPECT_GE(number(s, "uasync_process_start_time_seconds"), before - 1);
    EXPECT_LE(number(s, "uasync_process_start_time_seconds"), now + 0.001);

    if (!native()) return;  // the checker is a program of this machine's own system
    std::string report = joinPath(folder, "promtool.out");
    int code = platform::runProcess("/bin/sh", {"-c", "command -v promtool >/dev/null || exit 127; promtool check metrics < \"$0\"", file}, report);
    if (code == 127) GTEST_SKIP() << "promtool (Debian package prometheus) is not installed";
    EXPECT_EQ(code, 0) << testsupport::readFile(report);
    EXPECT_EQ(testsupport::readFile(report), "") << "no lint remarks";
}

// A file that cannot be written is named once in the Error log, the markers are done
// all the same, and the file is there at the first write after its folder is.
TEST(EndToEndMetrics, AnUnwritableFileIsLoggedOnceAndTriedAgain) {
    World w("metrics-unwritable", dbtest::Driver::Sqlite);
    if (!w.usable()) GTEST_SKIP() << w.problem();
    const char* const phones[] = {"01101111111", "01102222222"};
    for (const char* phone : phones) {
        w.addSubscriber({std::string("011") + (phone + 4), std::string("0109999000") + phone[4], "M1"});
        w.addRow(phone);
    }
    ASSERT_TRUE(w.startServers()) << w.problem();
    std::string folder = joinPath(testsupport::scratchFolder("metrics-unwritable-out"), "missing");
    std::string file = joinPath(folder, "uasync.prom");
    MetricsService cycle(w, file);
    for (const char* phone : phones) {
        w.dropMarker(markerOf(w, phone));
        cycle.cyclesFor(500);
        cycle.service.writeMetrics();
        EXPECT_EQ(w.column(phone, "model"), "M1");
    }
    std::vector<std::string> errors = w.logLines("Error");
    ASSERT_EQ(e2e::countContaining(errors, "Metrics file " + file + " cannot be written ("), 1u);
    EXPECT_EQ(e2e::countContaining(errors, "; it is tried again at each write"), 1u);
    EXPECT_FALSE(platform::fileExists(file));

    ASSERT_TRUE(platform::createFolders(folder));
    cycle.service.writeMetrics();
    EXPECT_EQ(samplesOf(testsupport::readFile(file))["uasync_markers_total{outcome=\"updated\"}"], "2");
    EXPECT_EQ(e2e::countContaining(w.logLines("Error"), "Metrics file "), 1u);
}

// The loop writes the file when it starts, once a minute without markers, and at stop.
TEST(EndToEndMetrics, TheLoopWritesAtStartEveryMinuteAndAtStop) {
    World w("metrics-loop", dbtest::Driver::Sqlite);
    if (!w.usable()) GTEST_SKIP() << w.problem();
    std::string file = joinPath(testsupport::scratchFolder("metrics-loop-out"), "uasync.prom");
    static std::atomic<uint32_t> now{1000};
    MetricsService loop(w, file);
    loop.service.setClock([] { return now.load(); });
    loop.service.setRunning(true);
    std::thread worker([&] { loop.service.run(); });
    auto written = [&] { return platform::fileExists(file); };
    EXPECT_TRUE(w.waitFor(written)) << "at start";
    platform::deleteFile(file);
    e2e::sleepMs(300);  // cycles without markers: nothing written
    EXPECT_FALSE(written());
    now += kMetricsPeriodMs;
    EXPECT_TRUE(w.waitFor(written)) << "a minute later";
    platform::deleteFile(file);
    loop.service.requestStop();
    worker.join();
    ASSERT_TRUE(written()) << "at stop";
    EXPECT_NE(samplesOf(testsupport::readFile(file))["uasync_cycles_total"], "0");
}

// The real program with a Metrics File, scraped through the node exporter's textfile
// collector as an operator would set it up.
TEST(EndToEndMetrics, ANodeExporterScrapeShowsTheServicesCounts) {
    if (!native()) GTEST_SKIP() << "the node exporter is a program of this machine's own system";
    const std::string exporter = "/usr/bin/prometheus-node-exporter";
    if (!platform::fileExists(exporter)) GTEST_SKIP() << "prometheus-node-exporter is not installed";
    World w("metrics-scrape", dbtest::Driver::Sqlite);
    if (!w.usable()) GTEST_SKIP() << w.problem();
    w.addSubscriber({"0111111111", "01099991111", "M1"});
    w.addRow("01101111111");
    ASSERT_TRUE(w.startServers()) << w.problem();
    std::string folder = testsupport::scratchFolder("metrics-scrape-out");
    std::string file = joinPath(folder, "uasync.prom");
    platform::fixture::setRegString(kUAProfile, "Metrics File", file);
    ASSERT_TRUE(w.startService());
    w.dropMarker(markerOf(w, "01101111111"));
    EXPECT_TRUE(w.waitFor([&] {
        return samplesOf(testsupport::readFile(file))["uasync_markers_total{outcome=\"updated\"}"] == "1";
    })) << testsupport::readFile(file);
    w.stopService();
    platform::fixture::setRegString(kUAProfile, "Metrics File", "");

    // A port of this test process, so that two builds' suites may run at once.
    const uint16_t port = static_cast<uint16_t>(20000 + platform::currentProcessId() % 20000);
    std::string listen = std::string(kExporterAddress) + ":" + std::to_string(port);
    platform::ProcessHandle node = platform::startProcess(
        exporter,
        {"--web.listen-address=" + listen, "--collector.disable-defaults", "--web.disable-exporter-metrics",
         "--collector.textfile", "--collector.textfile.directory=" + folder},
        joinPath(folder, "exporter.out"));
    ASSERT_NE(node, platform::kNoProcess);
    std::string answer;
    // It listens within moments of its start.
    w.waitFor([&] {
        answer = httpGet(kExporterAddress, port, "/metrics");
        return !answer.empty();
    }, 20000);
    platform::killProcess(node);
    platform::waitProcess(node, 10000, nullptr);
    ASSERT_EQ(answer.compare(0, 12, "HTTP/1.0 200"), 0) << answer << testsupport::readFile(joinPath(folder, "exporter.out"));
    size_t bodyAt = answer.find("\r\n\r\n");
    ASSERT_NE(bodyAt, std::string::npos);
    Samples scraped = samplesOf(answer.substr(bodyAt + 4));
    EXPECT_EQ(scraped["uasync_markers_total{outcome=\"updated\"}"], "1");
    EXPECT_EQ(scraped["uasync_markers_total{outcome=\"failed\"}"], "0");
    EXPECT_EQ(scraped["uasync_server_up{server=\"database\"}"], "1");
    EXPECT_EQ(scraped["uasync_query_duration_seconds_count{server=\"database\"}"], "1");
    EXPECT_EQ(scraped["uasync_settings_info{commit_batch=\"1\",polling_period_seconds=\"0.1\",query_workers=\"1\","
                      "retry_minutes=\"0\",version=\"" UASYNC_VERSION "\"}"],
              "1")
        << "labels in the exporter's order";
    // The collector read the file without complaint.
    EXPECT_EQ(scraped["node_textfile_scrape_error"], "0");
}
