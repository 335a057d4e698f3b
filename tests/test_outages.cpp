// Servers and a database that go away and come back, markers that cannot be finished,
// and a stop in the middle of a backlog: the polling cycle run in this process against
// the stand-in servers and a real database, on a clock the test moves.
#include "end_to_end_world.h"

#include <gtest/gtest.h>

#include "platform/files.h"
#include "platform/files_fixture.h"
#include "platform/process.h"
#include "platform/registry_fixture.h"
#include "profile_client/client_config.h"
#include "profile_client/client_log.h"
#include "sync/SyncService.h"
#include "test_support.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

using e2e::World;
using e2e::countContaining;
using e2e::countOf;
using e2e::markerOf;
using Lines = std::vector<std::string>;

namespace {

const char* const kUAProfile = "Software\\Orvendel\\UA Profile";

uint32_t g_nowMs = 0;
uint32_t testClock() { return g_nowMs; }

// The service of this process on the world's settings, with `retryMinutes` and
// `workers`, and the test's clock.
class CycleService {
public:
    CycleService(World& world, uint32_t retryMinutes, uint32_t workers = 1) {
        world.writeSettings();
        platform::fixture::setRegDword(kUAProfile, "Retry Minutes", retryMinutes);
        platform::fixture::setRegDword(kUAProfile, "Query Workers", workers);
        service.init();
        service.setClock(testClock);
        g_nowMs = 1000;
    }
    ~CycleService() {
        client_set_servers("127.0.0.1", "127.0.0.1");
        client_log_configure(0, "");
    }
    // Cycles every `stepMs` of the test's clock for `spanMs`, as the loop would run them.
    void cyclesFor(uint32_t spanMs, uint32_t stepMs = 100) {
        for (uint32_t t = 0; t < spanMs; t += stepMs) {
            g_nowMs += stepMs;
            service.runCycle();
        }
    }
    SyncService service;
};

std::unique_ptr<World> world(const std::string& label, dbtest::Driver driver = dbtest::Driver::Sqlite) {
    return std::unique_ptr<World>(new World(label, driver));
}

// One subscriber whose marker is dropped: "0110" + seven digits, mapped without the "0".
struct OneMarker {
    std::string phone = "01101234567";
    std::string mapped = "0111234567";
    void add(World& w) {
        w.addSubscriber({mapped, "01012345678", "M100"});
        w.addRow(phone);
        w.dropMarker(markerOf(w, phone));
    }
};

// What a database restart test needs: the restart command, run by the shell of this
// machine's own system only. Empty (with a line) where there is none.
std::string clusterRestart() {
    std::string restart = platform::getEnv("UASYNC_PG_RESTART");
    if (restart.empty() || platform::kPathSeparator != '/') {
        std::printf("no cluster restart here (UASYNC_PG_RESTART unset, or not a POSIX system)\n");
        return std::string();
    }
    return restart;
}

// Ends every connection to the world's database: by a restart of the whole cluster
// (`restart`), or else by the administrator's command.
void endDatabaseConnections(World& w, const std::string& restart) {
    if (!restart.empty()) {
        EXPECT_EQ(std::system(restart.c_str()), 0) << restart;
        return;
    }
    dbtest::RawConnection admin(w.dataSource(), w.dataSource().euckrName);
    admin.firstValue("select count(pg_terminate_backend(pid)) from pg_stat_activity "
                     "where pid <> pg_backend_pid() and datname = current_database()");
}

}  // namespace

// What each kind of server failure does to a marker with and without Retry Minutes.
TEST(EndToEndOutages, TransientServerFailuresWaitWithRetryMinutesAndFailAtOnceWithout) {
    struct Case {
        const char* label;
        const char* dataLine;  // on the mapped number or the MDN; empty: the servers are down
        bool transient;
        const char* outage;       // the line that begins the server's outage, up to its code
        const char* why;          // the rest of that line: the code and what it means
        const char* mappingLine;  // the UAProfile line when the marker fails (the profile
                                  // server's failures go to the client's log alone)
    };
    const char* const mapping = "Mapping server %s:84 is unavailable (getMappingInfo returns ";
    const char* const profile = "Profile server %s:85 is unavailable (getUAProfile returns ";
    const Case cases[] = {
        // Its code in words: the server outage test.
        {"refused", "", true, mapping, "", "MinToMdn() - getMappingInfo returns -12 at 0111234567"},
        {"unavailable", "status 0111234567 503", true, mapping, "503: HTTP status 503)",
         "MinToMdn() - getMappingInfo returns 503 at 0111234567"},
        {"unauthorized", "status 0111234567 401", true, mapping, "401: HTTP status 401)",
         "MinToMdn() - getMappingInfo returns 401 at 0111234567"},
        {"forbidden", "status 0111234567 403", true, mapping, "403: HTTP status 403)",
         "MinToMdn() - getMappingInfo returns 403 at 0111234567"},
        {"not-found", "status 0111234567 404", false, mapping, "", "MinToMdn() - getMappingInfo returns 404 at 0111234567"},
        {"profile-unavailable", "status 01012345678 502", true, profile, "502: HTTP status 502)", ""},
        {"profile-not-found", "status 01012345678 404", false, profile, "", ""},
    };
    for (const Case& c : cases) {
        for (uint32_t retry : {0u, 60u}) {
            SCOPED_TRACE(std::string(c.label) + ", Retry Minutes " + std::to_string(retry));
            std::unique_ptr<World> w = world(std::string("transient-") + c.label + std::to_string(retry));
            if (!w->usable()) GTEST_SKIP() << w->problem();
            OneMarker m;
            m.add(*w);
            if (*c.dataLine) {
                w->addDataLine(c.dataLine);
                ASSERT_TRUE(w->startServers()) << w->problem();
            }
            CycleService cycle(*w, retry);
            cycle.cyclesFor(1000);

            bool waits = c.transient && retry > 0;
            EXPECT_EQ(w->markerExists(markerOf(*w, m.phone)), waits);
            EXPECT_EQ(w->errorCopies(), waits ? Lines{} : Lines{markerOf(*w, m.phone)});
            Lines uaProfile = w->logLines("UAProfile");
            if (*c.mappingLine) {
                EXPECT_EQ(countOf(uaProfile, c.mappingLine), waits ? 0u : 1u);
            }
            char outage[128];
            std::snprintf(outage, sizeof outage, c.outage, w->address().c_str());
            EXPECT_EQ(countContaining(uaProfile, outage + std::string(c.why)), c.transient ? 1u : 0u);
            EXPECT_EQ(w->column(m.phone, "model"), "<null>");

            if (waits) {
                // It has waited its minutes (by its file's time, as after a restart): it fails.
                ASSERT_TRUE(platform::fixture::setFileAge(
                    testsupport::joinPath(w->markerFolder(), markerOf(*w, m.phone)), 61 * 60));
                cycle.cyclesFor(11000);
                EXPECT_FALSE(w->markerExists(markerOf(*w, m.phone)));
                EXPECT_EQ(w->errorCopies(), Lines{markerOf(*w, m.phone)});
                EXPECT_EQ(countOf(w->logLines("Error"),
                                  markerOf(*w, m.phone) + " : waited 60 minutes for an unavailable server, the marker fails"),
                          1u);
            }
        }
    }
}

// A mapping server down for two minutes: its markers wait untouched, it is asked at
// spaced intervals with few lines, and the first answer lets every marker through once.
TEST(EndToEndOutages, AServerOutageIsAskedSparinglyAndItsMarkersPassOnceItIsBack) {
    std::unique_ptr<World> w = world("server-outage");
    if (!w->usable()) GTEST_SKIP() << w->problem();
    const Lines phones = {"01101111111", "01102222222", "01103333333"};
    for (size_t n = 0; n < phones.size(); ++n) {
        w->addSubscriber({"011" + phones[n].substr(4), "0109999000" + std::to_string(n), "M" + std::to_string(n)});
        w->addRow(phones[n]);
        w->dropMarker(markerOf(*w, phones[n]));
    }
    CycleService cycle(*w, 60);
    cycle.cyclesFor(120000);

    const std::string server = "Mapping server " + w->address() + ":84";
    Lines uaProfile = w->logLines("UAProfile");
    ASSERT_EQ(uaProfile.size(), 2u) << "a line at the start, then at most one a minute";
    EXPECT_EQ(uaProfile[0], server + " is unavailable (getMappingInfo returns -12: connection refused)");
    EXPECT_EQ(uaProfile[1], server + " is unavailable (12 attempts since the last line)");
    // Each attempt is one marker's query in a cycle of its own (the polling period is
    // 100 ms): 18 attempts in two minutes instead of 1,200 cycles of three.
    EXPECT_EQ(countOf(w->logLines("SQL"), "Connect ODBC succeed"), 18u);
    EXPECT_EQ(w->markersLeft(), 3);
    EXPECT_TRUE(w->errorCopies().empty());

    ASSERT_TRUE(w->startServers()) << w->problem();
    cycle.cyclesFor(10000);
    uaProfile = w->logLines("UAProfile");
    EXPECT_EQ(uaProfile.back(), server + " is back after 18 failed attempts");
    EXPECT_EQ(w->markersLeft(), 0);
    EXPECT_TRUE(w->errorCopies().empty());
    Lines sql = w->logLines("SQL");
    for (size_t n = 0; n < phones.size(); ++n) {
        EXPECT_EQ(w->column(phones[n], "model"), "M" + std::to_string(n));
        EXPECT_EQ(countContaining(sql, "011" + phones[n].substr(4) + " : DB Updated..."), 1u);
    }
}

// The database ends every connection in the middle of a cycle, by its administrator's
// command or by a restart of the whole cluster: the cycle ends, nothing is copied to
// the error folder, and every row is updated exactly once.
TEST(EndToEndOutages, ADatabaseThatDropsItsConnectionsMidCycleLosesNoMarker) {
    for (bool restarted : {false, true}) {
        SCOPED_TRACE(restarted ? "cluster restarted" : "connections terminated");
        const std::string restart = restarted ? clusterRestart() : std::string();
        if (restarted && restart.empty()) continue;
        std::unique_ptr<World> w = world(restarted ? "db-restart" : "db-terminate", dbtest::Driver::Postgres);
        if (!w->usable()) GTEST_SKIP() << w->problem();
        const int kMarkers = 12;
        Lines phones;
        for (int n = 0; n < kMarkers; ++n) {
            std::string digits = std::to_string(1000000 + n).substr(1);  // six digits
            std::string phone = "01104" + digits;
            phones.push_back(phone);
            w->addSubscriber({"0114" + digits, "010400" + digits, "P" + std::to_string(n)});
            w->addDataLine("delay 0114" + digits + " 150");
            w->addRow(phone);
            w->dropMarker(markerOf(*w, phone));
        }
        ASSERT_TRUE(w->startServers()) << w->problem();
        CycleService cycle(*w, 0);
        std::thread running([&] { cycle.service.runCycle(); });
        bool midway = w->waitFor([&] { return countContaining(w->logLines("SQL"), "DB Updated...") >= 3; });
        endDatabaseConnections(*w, restart);
        running.join();
        ASSERT_TRUE(midway);

        Lines sql = w->logLines("SQL");
        EXPECT_EQ(countContaining(sql, "DB connection failed (SQLSTATE "), 1u);
        EXPECT_EQ(countContaining(sql, "DB Update Failed"), 0u);
        EXPECT_GT(w->markersLeft(), 0) << "the rest of the cycle waits";
        for (int i = 0; i < 600 && w->markersLeft() > 0; ++i) {
            cycle.cyclesFor(100);
            e2e::sleepMs(10);
        }
        sql = w->logLines("SQL");
        EXPECT_EQ(w->markersLeft(), 0);
        EXPECT_TRUE(w->errorCopies().empty());
        for (int n = 0; n < kMarkers; ++n) {
            EXPECT_EQ(w->column(phones[n], "model"), "P" + std::to_string(n));
            EXPECT_EQ(countContaining(sql, "0114" + phones[n].substr(5) + " : DB Updated..."), 1u) << phones[n];
        }
    }
}

// A marker whose copy cannot be made is not queried again at all, and the copy is tried
// at spaced intervals: the database is not even connected for it.
TEST(EndToEndOutages, AKeptMarkerIsTriedAtSpacedIntervalsWithoutNewQueries) {
    std::unique_ptr<World> w = world("kept-spaced");
    if (!w->usable()) GTEST_SKIP() << w->problem();
    const std::string blocker = testsupport::joinPath(w->logRoot(), "ErrorData");
    testsupport::writeFile(blocker, "in the way");
    const std::string failing = markerOf(*w, "01108888888");  // nobody maps it: 404
    w->dropMarker(failing);
    ASSERT_TRUE(w->startServers()) << w->problem();
    CycleService cycle(*w, 60);
    cycle.cyclesFor(60000, 10);

    EXPECT_EQ(countOf(w->logLines("Error"), failing + " : the error copy could not be made, the marker is kept"), 1u);
    EXPECT_EQ(countContaining(w->logLines("UAProfile"), "getMappingInfo returns 404"), 1u) << "asked once";
    EXPECT_EQ(countOf(w->logLines("SQL"), "Connect ODBC succeed"), 1u);
    EXPECT_TRUE(w->markerExists(failing));

    // The attempts, doubling from the polling period (100 ms), are 10 s apart by now:
    // the last fell 52.7 s after the first failure, the next falls at 62.7 s, and not
    // before it is the copy made.
    std::remove(blocker.c_str());
    cycle.cyclesFor(2000, 10);
    EXPECT_TRUE(w->markerExists(failing));
    cycle.cyclesFor(1000, 10);
    EXPECT_FALSE(w->markerExists(failing));
    EXPECT_EQ(w->errorCopies(), Lines{failing});
    EXPECT_EQ(countOf(w->logLines("SQL"), "Connect ODBC succeed"), 1u);
}

// A marker that cannot be deleted after its update: one line with the system's reason,
// its row is not updated again, and it goes once it can.
TEST(EndToEndOutages, AnUndeletableMarkerIsLoggedOnceAndNotUpdatedAgain) {
    std::unique_ptr<World> w = world("undeletable");
    if (!w->usable()) GTEST_SKIP() << w->problem();
    OneMarker m;
    m.add(*w);
    ASSERT_TRUE(w->startServers()) << w->problem();
    const std::string path = testsupport::joinPath(w->markerFolder(), markerOf(*w, m.phone));
    CycleService cycle(*w, 60);
    {
        platform::fixture::UndeletableFile held(path);
        if (!held.holds()) GTEST_SKIP() << "this system lets the file be deleted";
        cycle.cyclesFor(60000, 10);

        Lines sql = w->logLines("SQL");
        EXPECT_EQ(countContaining(sql, "DB Updated..."), 1u);
        EXPECT_EQ(countOf(sql, "Connect ODBC succeed"), 1u);
        Lines error = w->logLines("Error");
        ASSERT_EQ(error.size(), 1u);
        const std::string begins = markerOf(*w, m.phone) + " : could not be deleted: ";
        EXPECT_EQ(error[0].compare(0, begins.size(), begins), 0) << error[0];
        EXPECT_GT(error[0].size(), begins.size() + 5) << "the system's reason follows";
        EXPECT_TRUE(w->markerExists(markerOf(*w, m.phone)));
    }
    cycle.cyclesFor(10000, 10);
    EXPECT_FALSE(w->markerExists(markerOf(*w, m.phone)));
    EXPECT_EQ(countContaining(w->logLines("SQL"), "DB Updated..."), 1u);
    EXPECT_TRUE(w->errorCopies().empty());
}

// A stop while a server hangs over a backlog: it is seen before the next marker, within
// one exchange, with one worker or several; markers not begun stay untouched.
TEST(EndToEndOutages, AStopDuringABacklogOnAHangingServerIsPrompt) {
    for (uint32_t workers : {1u, 4u}) {
        SCOPED_TRACE("Query Workers " + std::to_string(workers));
        std::unique_ptr<World> w = world("prompt-stop-" + std::to_string(workers));
        if (!w->usable()) GTEST_SKIP() << w->problem();
        const int kMarkers = 40;
        for (int n = 0; n < kMarkers; ++n) {
            std::string digits = std::to_string(1000000 + n).substr(1);
            w->addDataLine("hang 0115" + digits);
            w->addRow("01105" + digits);
            w->dropMarker(markerOf(*w, "01105" + digits));
        }
        ASSERT_TRUE(w->startServers()) << w->problem();
        CycleService cycle(*w, 60, workers);
        cycle.service.setClock(platform::tickMs);
        cycle.service.setRunning(true);
        std::thread running([&] { cycle.service.run(); });
        ASSERT_TRUE(w->waitFor([&] { return countOf(w->logLines("SQL"), "Connect ODBC succeed") >= 1; }));
        e2e::sleepMs(300);  // the first queries are under way
        auto stopAt = std::chrono::steady_clock::now();
        cycle.service.requestStop();
        running.join();
        auto took = std::chrono::steady_clock::now() - stopAt;

        // One exchange budget (5 s) and one update, with room for a loaded machine.
        EXPECT_LT(std::chrono::duration_cast<std::chrono::milliseconds>(took).count(), 8000);
        EXPECT_EQ(w->markersLeft(), kMarkers);
        EXPECT_TRUE(w->errorCopies().empty());
        EXPECT_EQ(countContaining(w->logLines("SQL"), "DB Update"), 0u);
    }
}

// A stop that arrives between cycles: the next cycle does not even list the folder.
TEST(EndToEndOutages, AStopBeforeACycleLeavesItsMarkersUnlisted) {
    std::unique_ptr<World> w = world("stop-before");
    if (!w->usable()) GTEST_SKIP() << w->problem();
    OneMarker m;
    m.add(*w);
    ASSERT_TRUE(w->startServers()) << w->problem();
    CycleService cycle(*w, 0);
    cycle.service.setRunning(true);
    cycle.service.requestStop();
    cycle.service.runCycle();
    EXPECT_TRUE(w->markerExists(markerOf(*w, m.phone)));
    EXPECT_TRUE(w->logLines("SQL").empty());
}

// The database connection outlives its cycle: kept while markers come, closed once it
// has had none for ODBC Keep Seconds, and at the stop; with 0, one per cycle.
TEST(EndToEndOutages, TheConnectionIsKeptAcrossCyclesUntilItsKeepTimeOrTheStop) {
    struct Case {
        uint32_t keepSeconds;
        Lines afterTwoMarkers;  // the SQL log after two markers, in cycles a second apart
        size_t closedAfterIdleSeconds;  // 0: it is closed already
    };
    const std::string first = "0111234567 : DB Updated... 01012345678, M100";
    const std::string second = "0117654321 : DB Updated... 01087654321, M200";
    const Case cases[] = {
        {0, {"Connect ODBC succeed", first, "Close ODBC", "Connect ODBC succeed", second, "Close ODBC"}, 0},
        {30, {"Connect ODBC succeed", first, second}, 30},
        {3600, {"Connect ODBC succeed", first, second}, 3600},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("ODBC Keep Seconds " + std::to_string(c.keepSeconds));
        std::unique_ptr<World> w = world("keep-" + std::to_string(c.keepSeconds));
        if (!w->usable()) GTEST_SKIP() << w->problem();
        OneMarker m;
        m.add(*w);
        w->addSubscriber({"0117654321", "01087654321", "M200"});
        w->addRow("01107654321");
        ASSERT_TRUE(w->startServers()) << w->problem();
        w->keepConnectionSeconds(c.keepSeconds);
        CycleService cycle(*w, 60);
        cycle.cyclesFor(1000);
        w->dropMarker(markerOf(*w, "01107654321"));
        cycle.cyclesFor(1000);
        EXPECT_EQ(w->logLines("SQL"), c.afterTwoMarkers);
        EXPECT_EQ(w->markersLeft(), 0);

        if (c.closedAfterIdleSeconds > 0) {
            // Idle cycles up to a second short of the keep time leave it open.
            cycle.cyclesFor((c.closedAfterIdleSeconds - 2) * 1000, 1000);
            EXPECT_TRUE(cycle.service.isDatabaseConnected());
            cycle.cyclesFor(2000, 1000);
            EXPECT_FALSE(cycle.service.isDatabaseConnected());
            EXPECT_EQ(w->logLines("SQL").back(), "Close ODBC");
        }
        // A marker after that connects afresh; the stop closes what is open.
        w->dropMarker(markerOf(*w, m.phone));
        cycle.cyclesFor(1000);
        cycle.service.setRunning(false);
        ::testing::internal::CaptureStdout();
        cycle.service.run();
        ::testing::internal::GetCapturedStdout();
        Lines sql = w->logLines("SQL");
        EXPECT_EQ(countOf(sql, "Connect ODBC succeed"), c.keepSeconds == 0 ? 3u : 2u);
        EXPECT_EQ(countOf(sql, "Close ODBC"), c.keepSeconds == 0 ? 3u : 2u);
        EXPECT_EQ(sql.back(), "Close ODBC");
        EXPECT_FALSE(cycle.service.isDatabaseConnected());
    }
}

// A kept connection that the database ends between cycles (its administrator's command,
// or a restart of the cluster): the next marker's update finds it gone, the marker
// waits, and a new connection updates it exactly once.
TEST(EndToEndOutages, AKeptConnectionEndedByTheDatabaseIsMadeAfreshAndNoMarkerIsLost) {
    for (bool restarted : {false, true}) {
        SCOPED_TRACE(restarted ? "cluster restarted" : "connections terminated");
        const std::string restart = restarted ? clusterRestart() : std::string();
        if (restarted && restart.empty()) continue;
        std::unique_ptr<World> w = world(restarted ? "keep-restart" : "keep-terminate", dbtest::Driver::Postgres);
        if (!w->usable()) GTEST_SKIP() << w->problem();
        OneMarker m;
        m.add(*w);
        w->addSubscriber({"0117654321", "01087654321", "M200"});
        w->addRow("01107654321");
        ASSERT_TRUE(w->startServers()) << w->problem();
        w->keepConnectionSeconds(3600);
        CycleService cycle(*w, 60);
        cycle.cyclesFor(1000);
        ASSERT_EQ(w->column(m.phone, "model"), "M100");
        ASSERT_TRUE(cycle.service.isDatabaseConnected());
        endDatabaseConnections(*w, restart);
        w->dropMarker(markerOf(*w, "01107654321"));
        for (int i = 0; i < 100 && w->markersLeft() > 0; ++i) {
            cycle.cyclesFor(1000);
            e2e::sleepMs(50);
        }
        Lines sql = w->logLines("SQL");
        EXPECT_EQ(w->markersLeft(), 0);
        EXPECT_TRUE(w->errorCopies().empty());
        EXPECT_EQ(w->column("01107654321", "model"), "M200");
        EXPECT_EQ(countContaining(sql, "0117654321 : DB connection failed (SQLSTATE "), 1u);
        EXPECT_EQ(countContaining(sql, "DB Update Failed"), 0u);
        EXPECT_EQ(countOf(sql, "0117654321 : DB Updated... 01087654321, M200"), 1u);
        EXPECT_EQ(countOf(sql, "Connect ODBC succeed"), 2u);
        EXPECT_EQ(countOf(sql, "Close ODBC"), 1u) << "the lost connection's";
    }
}
