// Several markers in their queries at once ("Query Workers"): the polling cycle run in
// this process against the stand-in servers and a real database, so that a stop can
// be given in the middle and the thread checker sees every thread.
#include "end_to_end_world.h"

#include <gtest/gtest.h>

#include "platform/registry_fixture.h"
#include "profile_client/client_config.h"
#include "profile_client/client_log.h"
#include "sync/SyncService.h"
#include "test_support.h"
#include "test_ua_profile_support.h"

#include <algorithm>
#include <cstdio>
#include <functional>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

using e2e::World;
using e2e::countContaining;
using e2e::countOf;
using e2e::markerOf;
using Lines = std::vector<std::string>;

namespace {

const char* const kUAProfile = "Software\\Orvendel\\UA Profile";

std::string twoDigits(int n) {
    char text[8];
    std::snprintf(text, sizeof text, "%02d", n);
    return text;
}

// A marker's number: "0110", a series of five digits and two more; the mapping server
// is asked without the "0" in 4th place.
std::string markerMin(const std::string& series, int n) { return "0110" + series + twoDigits(n); }
std::string mappedMin(const std::string& series, int n) { return "011" + series + twoDigits(n); }

// The service of this process, set up from the world's settings with `workers`.
class CycleService {
public:
    CycleService(World& world, uint32_t workers) {
        world.writeSettings();
        platform::fixture::setRegDword(kUAProfile, "Query Workers", workers);
        service.init();
    }
    ~CycleService() {
        client_set_servers("127.0.0.1", "127.0.0.1");
        client_log_configure(0, "");
    }
    SyncService service;
};

// What a cycle left behind, with the world's own table name taken out, and every list
// sorted: with several workers the order of the markers is free.
struct Outcome {
    Lines sql, uaProfile, error, copies;
    std::map<std::string, std::string> rows;  // phone -> "mdn model"
    int markersLeft = 0;
};

bool operator==(const Outcome& a, const Outcome& b) {
    return a.sql == b.sql && a.uaProfile == b.uaProfile && a.error == b.error && a.copies == b.copies &&
           a.rows == b.rows && a.markersLeft == b.markersLeft;
}

std::ostream& operator<<(std::ostream& out, const Outcome& o) {
    auto print = [&](const char* what, const Lines& lines) {
        out << what << ":\n";
        for (const std::string& l : lines) out << "  " << l << "\n";
    };
    print("SQL", o.sql);
    print("UAProfile", o.uaProfile);
    print("Error", o.error);
    print("copies", o.copies);
    for (const auto& row : o.rows) out << "  row " << row.first << ": " << row.second << "\n";
    return out << "markers left: " << o.markersLeft << "\n";
}

Lines anonymous(const World& w, Lines lines) {
    for (std::string& line : lines) {
        for (size_t at; (at = line.find(w.table())) != std::string::npos;) line.replace(at, w.table().size(), "T");
    }
    std::sort(lines.begin(), lines.end());
    return lines;
}

Outcome outcomeOf(const World& w, const Lines& phones) {
    Outcome o;
    o.sql = anonymous(w, w.logLines("SQL"));
    o.uaProfile = anonymous(w, w.logLines("UAProfile"));
    o.error = anonymous(w, w.logLines("Error"));
    o.copies = anonymous(w, w.errorCopies());
    for (const std::string& phone : phones) o.rows[phone] = w.column(phone, "mdn") + " " + w.column(phone, "model");
    o.markersLeft = w.markersLeft();
    return o;
}

// The whole mix: answers after a delay, a mapping 404, a profile 404, a mapping server
// slow to answer one marker, a table that does not exist, and a name the service refuses.
struct Mix {
    Lines phones;
    static const int kGood = 14;

    void build(World& w) {
        for (int n = 0; n < kGood; ++n) {
            std::string mdn = "0102000" + twoDigits(n) + "00";
            w.addSubscriber({mappedMin("20000", n), mdn, "M" + twoDigits(n)});
            if (n % 2 == 0) w.addDataLine("delay " + mappedMin("20000", n) + " " + std::to_string(20 + 5 * n));
            if (n % 3 == 0) w.addDataLine("delay " + mdn + " " + std::to_string(10 + 7 * n));
            add(w, markerOf(w, markerMin("20000", n)), markerMin("20000", n));
        }
        // The mapping server knows the number, the profile server not its MDN.
        w.writeServerFile("unknown_mdn.html",
                          "<html><body>\nmdn <input type=\"text\" name=\"mdn\" value=\"01077777777\">\n</body></html>\n");
        w.addDataLine("mapping " + mappedMin("77700", 1) + " unknown_mdn.html");
        add(w, markerOf(w, markerMin("77700", 1)), markerMin("77700", 1));
        add(w, markerOf(w, markerMin("88800", 1)), markerMin("88800", 1));  // no such subscriber: 404
        w.addDataLine("delay " + mappedMin("66600", 1) + " 1500");  // then 404
        add(w, markerOf(w, markerMin("66600", 1)), markerMin("66600", 1));
        w.addSubscriber({mappedMin("55500", 1), "01055555501", "M555"});
        w.dropMarker("nosuchtable_phone_mdn_model_" + markerMin("55500", 1) + ".msg");
        w.dropMarker(w.table() + "_phone_mdn_mo(del)_" + markerMin("20000", 1) + ".msg");
    }
    void add(World& w, const std::string& name, const std::string& phone) {
        w.addRow(phone);
        w.dropMarker(name);
        phones.push_back(phone);
    }
};

std::unique_ptr<World> sqliteWorld(const std::string& label) {
    return std::unique_ptr<World>(new World(label, dbtest::Driver::Sqlite));
}

}  // namespace

TEST(EndToEndQueryWorkers, ManyWorkersLeaveWhatOneLeavesAndASlowAnswerHoldsUpItsMarkerOnly) {
    Outcome outcomes[2];
    std::string consoleOfMany;
    const uint32_t workers[2] = {1, 8};
    for (int i = 0; i < 2; ++i) {
        std::unique_ptr<World> w = sqliteWorld("workers-" + std::to_string(workers[i]));
        if (!w->usable()) GTEST_SKIP() << w->problem();
        Mix mix;
        mix.build(*w);
        ASSERT_TRUE(w->startServers()) << w->problem();
        {
            CycleService cycle(*w, workers[i]);
            ASSERT_EQ(cycle.service.getQueryWorkers(), workers[i]);
            testing::internal::CaptureStdout();
            cycle.service.runCycle();
            std::string console = testing::internal::GetCapturedStdout();
            if (workers[i] > 1) consoleOfMany = console;
        }
        outcomes[i] = outcomeOf(*w, mix.phones);
    }
    EXPECT_EQ(outcomes[1], outcomes[0]);

    // And what they leave is the mix's outcome, not an empty one.
    const Outcome& o = outcomes[1];
    EXPECT_EQ(o.markersLeft, 0);
    EXPECT_EQ(countContaining(o.sql, "DB Updated..."), size_t(Mix::kGood));
    EXPECT_EQ(countOf(o.sql, mappedMin("55500", 1) + " : DB Update Failed"), 1u);
    EXPECT_EQ(countOf(o.sql, "Connect ODBC succeed"), 1u);
    EXPECT_EQ(countOf(o.sql, "Close ODBC"), 1u);
    EXPECT_EQ(o.uaProfile, (Lines{"MinToMdn() - getMappingInfo returns 404 at " + mappedMin("66600", 1),
                                  "MinToMdn() - getMappingInfo returns 404 at " + mappedMin("88800", 1)}));
    EXPECT_EQ(countContaining(o.error, "rejected, the model column is not a plain identifier"), 1u);
    EXPECT_EQ(o.copies.size(), 5u);
    EXPECT_EQ(o.rows.at(markerMin("20000", 13)), "0102000" + twoDigits(13) + "00 M13");

    // The connection is opened first and closed last; every update in between ran as
    // soon as its marker's queries were done, while the slow answer kept its own.
    size_t connect = consoleOfMany.find(" >> Connect ODBC succeed\n");
    size_t silent = consoleOfMany.find("getMappingInfo returns 404 at " + mappedMin("66600", 1));
    size_t close = consoleOfMany.find(" >> Close ODBC\n");
    ASSERT_NE(silent, std::string::npos) << consoleOfMany;
    EXPECT_LT(connect, consoleOfMany.find("DB Updated..."));
    EXPECT_GT(silent, consoleOfMany.rfind("DB Updated...")) << consoleOfMany;
    EXPECT_GT(close, silent);
}

TEST(EndToEndQueryWorkers, AStopInTheMiddleFinishesTheMarkersInFlightAndLosesNothing) {
    std::unique_ptr<World> w = sqliteWorld("workers-stop");
    if (!w->usable()) GTEST_SKIP() << w->problem();
    const int kMarkers = 40;
    for (int n = 0; n < kMarkers; ++n) {
        w->addSubscriber({mappedMin("30000", n), "0103000" + twoDigits(n) + "00", "S" + twoDigits(n)});
        w->addDataLine("delay " + mappedMin("30000", n) + " 200");
        w->addRow(markerMin("30000", n));
        w->dropMarker(markerOf(*w, markerMin("30000", n)));
    }
    ASSERT_TRUE(w->startServers()) << w->problem();
    CycleService cycle(*w, 4);
    cycle.service.setRunning(true);
    std::thread running([&] { cycle.service.runCycle(); });
    bool started = w->waitFor([&] { return countContaining(w->logLines("SQL"), "DB Updated...") >= 4; });
    cycle.service.requestStop();  // as the stop control does
    running.join();
    ASSERT_TRUE(started);

    Lines sql = w->logLines("SQL");
    EXPECT_EQ(sql.back(), "Close ODBC");
    int updated = 0;
    for (int n = 0; n < kMarkers; ++n) {
        std::string phone = markerMin("30000", n);
        bool done = w->column(phone, "model") == "S" + twoDigits(n);
        // Updated and deleted, or untouched and still waiting: never deleted undone.
        EXPECT_NE(done, w->markerExists(markerOf(*w, phone))) << phone;
        EXPECT_EQ(countOf(sql, mappedMin("30000", n) + " : DB Updated... 0103000" + twoDigits(n) + "00, S" + twoDigits(n)),
                  done ? 1u : 0u);
        updated += done;
    }
    EXPECT_LT(updated, kMarkers) << "the stop did not end the cycle early";
    EXPECT_TRUE(w->errorCopies().empty());

    // The next start takes up the rest, each once.
    cycle.service.setRunning(true);
    cycle.service.runCycle();
    EXPECT_EQ(w->markersLeft(), 0);
    sql = w->logLines("SQL");
    for (int n = 0; n < kMarkers; ++n) {
        EXPECT_EQ(w->column(markerMin("30000", n), "model"), "S" + twoDigits(n));
        EXPECT_EQ(countContaining(sql, mappedMin("30000", n) + " : DB Updated..."), 1u);
    }
}

TEST(EndToEndQueryWorkers, LogFilesHoldOnlyWholeLines) {
    std::unique_ptr<World> w = sqliteWorld("workers-lines");
    if (!w->usable()) GTEST_SKIP() << w->problem();
    const size_t kEach = 16;
    for (size_t n = 0; n < kEach; ++n) {
        int i = static_cast<int>(n);
        w->addSubscriber({mappedMin("40000", i), "0104000" + twoDigits(i) + "00", "L" + twoDigits(i)});
        w->addRow(markerMin("40000", i));
        w->dropMarker(markerOf(*w, markerMin("40000", i)));  // a line in the SQL log
        w->dropMarker(markerOf(*w, markerMin("40400", i)));  // one in the UAProfile log
        w->dropMarker(w->table() + "_phone_md-n_model_" + markerMin("40000", i) + ".msg");  // one in the Error log
    }
    ASSERT_TRUE(w->startServers()) << w->problem();
    std::string clientLog = testsupport::joinPath(w->logRoot(), "client.log");
    {
        CycleService cycle(*w, 16);
        client_log_configure(2, clientLog.c_str());
        testing::internal::CaptureStdout();
        cycle.service.runCycle();
        testing::internal::GetCapturedStdout();
    }

    struct Kind {
        const char* name;
        const char* message;
        size_t count;
    };
    const Kind kinds[] = {
        {"SQL", R"(01140000\d\d : DB Updated\.\.\. 0104000\d\d00, L\d\d|Connect ODBC succeed|Close ODBC)", kEach + 2},
        {"UAProfile", R"(MinToMdn\(\) - getMappingInfo returns 404 at 01140400\d\d)", kEach},
        {"Error", R"(\w+_phone_md-n_model_011040000\d\d\.msg : rejected, the mdn column is not a plain identifier)", kEach},
    };
    for (const Kind& kind : kinds) {
        std::string text = w->logFileText(kind.name);
        const std::regex line(std::string(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d >> (?:)") + kind.message + ")");
        size_t whole = 0, at = 0;
        for (size_t end; (end = text.find("\r\n", at)) != std::string::npos; at = end + 2) {
            std::string one = text.substr(at, end - at);
            EXPECT_TRUE(std::regex_match(one, line)) << kind.name << ": " << one;
            ++whole;
        }
        EXPECT_EQ(at, text.size()) << kind.name << ": the file ends inside a line";
        EXPECT_EQ(whole, kind.count) << kind.name;
    }

    // The client's messages: each one whole, its stamp first, its own line end last.
    size_t bodies = 0;
    for (const std::string& m : testsupport::clientLogMessages(testsupport::readFile(clientLog))) {
        EXPECT_TRUE(testsupport::wholeClientMessage(m)) << m;
        // "request_proc:: 응답 데이터부 수신 완료.\n": one per exchange that got its body.
        bodies += m.find("request_proc:: \xc0\xc0\xb4\xe4 \xb5\xa5\xc0\xcc\xc5\xcd\xba\xce") != std::string::npos;
    }
    EXPECT_EQ(bodies, 2 * kEach) << "a mapping and a profile answer for each updated marker";
}

namespace {

// The system lets this many worker threads be made in a cycle, then refuses, as it does
// when a process has run out of threads.
int g_threadsAllowed = 0;
int g_threadsMade = 0;
std::thread limitedThreads(std::function<void()> work) {
    if (g_threadsMade >= g_threadsAllowed)
        throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
    ++g_threadsMade;
    return std::thread(std::move(work));
}

}  // namespace

TEST(EndToEndQueryWorkers, WorkersThatCannotStartAreNamedOnceAndTheMarkersStillRun) {
    struct Case {
        int allowed;
        const char* line;
    };
    const Case cases[] = {
        {2, "Query workers: 2 of 4 could not be started (Resource temporarily unavailable); 2 run"},
        {0, "Query workers: 4 of 4 could not be started (Resource temporarily unavailable); "
            "the markers are queried one at a time"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.allowed);
        std::unique_ptr<World> w = sqliteWorld("workers-refused-" + std::to_string(c.allowed));
        if (!w->usable()) GTEST_SKIP() << w->problem();
        // Two cycles of five markers each; the servers know them all from the start.
        auto series = [](int round) { return "6" + std::to_string(round) + "000"; };
        for (int round = 0; round < 2; ++round)
            for (int n = 0; n < 5; ++n)
                w->addSubscriber({mappedMin(series(round), n), "01060" + std::to_string(round) + "0000" + twoDigits(n), "W"});
        ASSERT_TRUE(w->startServers()) << w->problem();
        CycleService cycle(*w, 4);
        cycle.service.setThreadStarter(limitedThreads);
        std::string console;
        for (int round = 0; round < 2; ++round) {
            for (int n = 0; n < 5; ++n) {
                w->addRow(markerMin(series(round), n));
                w->dropMarker(markerOf(*w, markerMin(series(round), n)));
            }
            g_threadsAllowed = c.allowed;
            g_threadsMade = 0;
            testing::internal::CaptureStdout();
            cycle.service.runCycle();
            console += testing::internal::GetCapturedStdout();
            EXPECT_EQ(w->markersLeft(), 0);
        }
        EXPECT_EQ(countContaining(w->logLines("SQL"), "DB Updated..."), 10u);
        EXPECT_EQ(w->logLines("Error"), Lines{c.line}) << "once, not once per cycle";
        EXPECT_NE(console.find(std::string(" >> ") + c.line + "\n"), std::string::npos) << console;
    }
}
