// The real executable in a console run against the stand-in servers and a real database.
#include "end_to_end_world.h"

#include <gtest/gtest.h>

#include "platform/console.h"
#include "platform/files.h"
#include "platform/registry_fixture.h"
#include "test_support.h"

#include <algorithm>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

using e2e::Subscriber;
using e2e::World;
using Lines = std::vector<std::string>;

namespace {

// 삼성 SCH-B100, in EUC-KR.
const std::string kKoreanModel = "\xBB\xEF\xBC\xBA SCH-B100";

// Builds the marker file name the service picks up: the table name, the fixed "_phone_mdn_model_"
// part and the number, so "01101234567" gives world->table() + "_phone_mdn_model_01101234567.msg".
// Tests that need a wrong table, model column or number write the name by hand instead.
std::string marker(const World& w, const std::string& min) { return w.table() + "_phone_mdn_model_" + min + ".msg"; }

// Whole-line match, used where the order of log lines between one cycle's connect and close is not
// checked.
bool contains(const Lines& lines, const std::string& line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

// Counts exact repeats of a line: the waits use it to see how many cycles have closed their
// connection, and the checks use it to prove a line was written once and not once per retry.
size_t countOf(const Lines& lines, const std::string& line) {
    return static_cast<size_t>(std::count(lines.begin(), lines.end(), line));
}

// Runs once per database driver; each test builds its own World from the test's name and the
// driver in SetUp.
class EndToEnd : public ::testing::TestWithParam<dbtest::Driver> {
protected:
    void SetUp() override {
        const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
        world.reset(new World(info->name(), GetParam()));
        // When the World cannot be used with this driver, the test is skipped rather than failed,
        // with the World's own account of why.
        if (!world->usable()) GTEST_SKIP() << world->problem();
    }
    // Destroys the World after every test, before the next test's SetUp builds another.
    void TearDown() override { world.reset(); }

    // Starts servers and service, and waits until the markers are gone and the cycle
    // that took them has closed its connection.
    void runUntilProcessed(size_t closes = 1) {
        ASSERT_TRUE(world->startServers()) << world->problem();
        ASSERT_TRUE(world->startService());
        // Both conditions are needed: markers disappearing alone does not show that the cycle has
        // written its last SQL line, and most tests compare whole SQL logs that end with "Close
        // ODBC".
        bool done = world->waitFor(
            [&] { return world->markersLeft() == 0 && countOf(world->logLines("SQL"), "Close ODBC") >= closes; });
        // On timeout, the count of markers still there and everything the service printed go into
        // the failure message.
        ASSERT_TRUE(done) << "markers left: " << world->markersLeft() << "\nconsole:\n" << world->consoleOutput();
    }

    std::unique_ptr<World> world;
};

// Gives the suffix of each parameterised test name, as in
// "Drivers/EndToEnd.OneMarkerTravelsTheWholeRoad/Sqlite"; every driver other than Sqlite is named
// Postgres.
std::string driverName(const ::testing::TestParamInfo<dbtest::Driver>& info) {
    return info.param == dbtest::Driver::Sqlite ? "Sqlite" : "Postgres";
}

}  // namespace

// One subscriber, two rows and a marker for only one of them: the path from marker to mapping,
// profile and update must leave exactly three SQL lines, change only the marked row and write
// nothing to the UAProfile or Error logs.
TEST_P(EndToEnd, OneMarkerTravelsTheWholeRoad) {
    // The subscriber holds the number 0111234567 while the row and marker use 01101234567; the SQL
    // line below names the subscriber's form.
    world->addSubscriber({"0111234567", "01012345678", kKoreanModel});
    world->addRow("01101234567");
    world->addRow("01109999999");
    world->dropMarker(marker(*world, "01101234567"));
    runUntilProcessed();

    const std::string updated = "0111234567 : DB Updated... 01012345678, " + kKoreanModel;
    EXPECT_EQ(world->logLines("SQL"), (Lines{"Connect ODBC succeed", updated, "Close ODBC"}));
    EXPECT_EQ(world->column("01101234567", "mdn"), "01012345678");
    EXPECT_EQ(world->column("01101234567", "model"), kKoreanModel) << "EUC-KR bytes reach the database unchanged";
    // 01109999999 has no marker, so its mdn must not be the one just written.
    EXPECT_NE(world->column("01109999999", "mdn"), "01012345678") << "only the marker's row changes";
    EXPECT_TRUE(world->logLines("UAProfile").empty());
    EXPECT_TRUE(world->logLines("Error").empty());
    EXPECT_TRUE(world->errorCopies().empty());
    // Each logged line is also echoed to the console after " >> ".
    std::string console = world->consoleOutput();
    EXPECT_NE(console.find(" >> Connect ODBC succeed\n"), std::string::npos) << console;
    // The files keep the model's EUC-KR bytes; a console read as UTF-8 gets it as text.
    const std::string shown = platform::consoleForm() == platform::kConsoleUtf8
                                  ? platform::eucKrToUtf8(updated.data(), updated.size())
                                  : updated;
    EXPECT_NE(console.find(" >> " + shown + "\n"), std::string::npos) << console;
    EXPECT_NE(console.find(" >> Close ODBC\n"), std::string::npos) << console;
    // Startup lines name where the settings came from and both server addresses; here the profile
    // and mapping servers share world->address().
    EXPECT_NE(console.find(" >> Settings read from "), std::string::npos) << console;
    EXPECT_NE(console.find(" >> Profile server " + world->address() + ", mapping server " + world->address() + "\n"),
              std::string::npos)
        << console;
}

// An update that finds no row with the marker's key runs as any other (its SQL line),
// and the Error log says that no row had the key; the marker is done, without a copy.
TEST_P(EndToEnd, AMarkerWithoutItsRowIsLoggedAsSuch) {
    // Only 01109999999 gets a row; the marker's number 01101234567 has none.
    world->addSubscriber({"0111234567", "01012345678", "M100"});
    world->addRow("01109999999");
    const std::string name = marker(*world, "01101234567");
    world->dropMarker(name);
    runUntilProcessed();

    EXPECT_EQ(world->logLines("SQL"),
              (Lines{"Connect ODBC succeed", "0111234567 : DB Updated... 01012345678, M100", "Close ODBC"}));
    // The Error line quotes the marker name, the number as the row key holds it, and the table.
    EXPECT_EQ(world->logLines("Error"),
              (Lines{name + " : no row had phone = '01101234567' in " + world->table() + ", nothing was updated"}));
    EXPECT_TRUE(world->errorCopies().empty());
    // Rows made by addRow read back as "<null>" until an update sets them.
    EXPECT_EQ(world->column("01109999999", "mdn"), "<null>") << "no other row changes";
}

// Six models that look like SQL fragments, quotes or a date escape each go through their own
// subscriber, row and marker; each must come back byte for byte, and the extra row must stay
// unset.
TEST_P(EndToEnd, AnswersThatLookLikeSqlAreStoredAsTextInTheirOwnRowOnly) {
    const std::vector<std::string> models = {"{d'2001-01-01'},mdn=0--", "NULL", "now()", "x' or '1'='1",
                                             "O'Neil-7", "\xBE\xD6\xB4\xCF\xC4\xDD 'V740'"};
    // With i = 0, n is "1": subscriber 0110000001, mdn 01070000001, row and marker 01100000001.
    // The numbers keep their widths only while n is one character, so the list holds at most nine
    // models.
    for (size_t i = 0; i < models.size(); ++i) {
        const std::string n = std::to_string(i + 1);
        world->addSubscriber({"011000000" + n, "0107000000" + n, models[i]});
        world->addRow("0110000000" + n);
        world->dropMarker(marker(*world, "0110000000" + n));
    }
    world->addRow("01109999999");
    runUntilProcessed();

    for (size_t i = 0; i < models.size(); ++i) {
        const std::string n = std::to_string(i + 1);
        EXPECT_EQ(world->column("0110000000" + n, "model"), models[i]);
        EXPECT_EQ(world->column("0110000000" + n, "mdn"), "0107000000" + n) << models[i];
        // Whole-line match, since the order of the six update lines within the cycle is not
        // checked.
        EXPECT_TRUE(contains(world->logLines("SQL"), "011000000" + n + " : DB Updated... 0107000000" + n + ", " + models[i]));
    }
    EXPECT_EQ(world->column("01109999999", "mdn"), "<null>") << "no other row changed";
    EXPECT_EQ(world->column("01109999999", "model"), "<null>");
    EXPECT_TRUE(world->errorCopies().empty());
}

// The profile server writes "R&amp;D M11": the parser hands it over in three pieces.
TEST_P(EndToEnd, AModelWithAnEntityIsStoredWhole) {
    // The subscriber's model has a plain "&"; both the SQL line and the stored column must hold it
    // as one string.
    world->addSubscriber({"0114444444", "01044444444", "R&D M11"});
    world->addRow("01104444444");
    world->dropMarker(marker(*world, "01104444444"));
    runUntilProcessed();

    EXPECT_EQ(world->logLines("SQL"),
              (Lines{"Connect ODBC succeed", "0114444444 : DB Updated... 01044444444, R&D M11", "Close ODBC"}));
    EXPECT_EQ(world->column("01104444444", "model"), "R&D M11");
}

// Three markers in one cycle where the middle one names a table that does not exist: its failure
// must not stop the third marker, and only it gets an error copy.
TEST_P(EndToEnd, ThreeFilesOfWhichTheDatabaseRejectsTheSecond) {
    world->addSubscriber({"0111111111", "01011111111", "M100"});
    world->addSubscriber({"0112222222", "01022222222", "M200"});
    world->addSubscriber({"0113333333", "01033333333", "M300"});
    world->addRow("01101111111");
    world->addRow("01103333333");
    world->dropMarker(marker(*world, "01101111111"));
    // No row 01102222222 is made; the table part of the name is what fails.
    world->dropMarker("nosuchtable_phone_mdn_model_01102222222.msg");
    world->dropMarker(marker(*world, "01103333333"));
    runUntilProcessed();

    Lines sql = world->logLines("SQL");
    // Connect, one line per marker, Close; the size is asserted first so front() and back() have
    // lines to read.
    ASSERT_EQ(sql.size(), 5u);
    EXPECT_EQ(sql.front(), "Connect ODBC succeed");
    EXPECT_EQ(sql.back(), "Close ODBC");
    EXPECT_TRUE(contains(sql, "0111111111 : DB Updated... 01011111111, M100"));
    EXPECT_TRUE(contains(sql, "0112222222 : DB Update Failed"));
    // Why, in the Error log: the marker, the SQLSTATE and the driver's message.
    const std::string why = "nosuchtable_phone_mdn_model_01102222222.msg : DB Update Failed: SQLSTATE ";
    Lines errors = world->logLines("Error");
    ASSERT_EQ(errors.size(), 1u);
    // The line must begin with the marker, the failure and "SQLSTATE ", and the table name must
    // appear again after that prefix, in the driver's own message.
    EXPECT_EQ(errors[0].compare(0, why.size(), why), 0) << errors[0];
    EXPECT_NE(errors[0].find("nosuchtable", why.size()), std::string::npos) << errors[0];
    EXPECT_TRUE(contains(sql, "0113333333 : DB Updated... 01033333333, M300"));
    EXPECT_EQ(world->errorCopies(), Lines{"nosuchtable_phone_mdn_model_01102222222.msg"});
    // The third marker was still applied after the second failed.
    EXPECT_EQ(world->column("01103333333", "model"), "M300");
}

// The number itself holds a quote and "--": it is both the row key and the marker's number, and
// the update must touch only the row whose key is exactly "0'--".
TEST_P(EndToEnd, AQuoteInTheNumberCannotWidenTheUpdate) {
    world->addSubscriber({"0'--", "01044444444", "Q1"});
    world->addRow("0'--");
    world->addRow("01105555555");
    world->dropMarker(marker(*world, "0'--"));
    runUntilProcessed();

    EXPECT_TRUE(contains(world->logLines("SQL"), "0'-- : DB Updated... 01044444444, Q1"));
    EXPECT_EQ(world->column("0'--", "model"), "Q1");
    EXPECT_NE(world->column("01105555555", "model"), "Q1") << "the quote ended the literal early";
}

// Four names, each broken in a different part: a ";" in the table, brackets in the model column,
// "&" and "=" in the number, and a space in the number. Each is refused before any statement or
// request, logged, and copied.
TEST_P(EndToEnd, NamesThatWouldChangeAStatementOrARequestAreRefusedAndLogged) {
    world->addSubscriber({"0111234567", "01012345678", "M100"});
    const std::string badTable = "member;x_phone_mdn_model_01101234567.msg";
    const std::string badColumn = world->table() + "_phone_mdn_mo(del)_01101234567.msg";
    const std::string badNumber = world->table() + "_phone_mdn_model_0111&mdn=1.msg";
    const std::string spaceNumber = world->table() + "_phone_mdn_model_0111 234567.msg";
    for (const std::string& name : {badTable, badColumn, badNumber, spaceNumber}) world->dropMarker(name);
    runUntilProcessed();

    Lines errors = world->logLines("Error");
    EXPECT_TRUE(contains(errors, badTable + " : rejected, the table is not a plain identifier"));
    EXPECT_TRUE(contains(errors, badColumn + " : rejected, the model column is not a plain identifier"));
    EXPECT_TRUE(contains(errors, badNumber + " : rejected, the number holds characters that cannot be sent in a request"));
    EXPECT_TRUE(contains(errors, spaceNumber + " : rejected, the number holds characters that cannot be sent in a request"));
    // With no update line, connect and close alone show the cycle ran but sent no statement.
    EXPECT_EQ(world->logLines("SQL"), (Lines{"Connect ODBC succeed", "Close ODBC"}));
    Lines copies = world->errorCopies();
    // Copy order is not fixed, so both lists are sorted before comparing.
    std::sort(copies.begin(), copies.end());
    Lines expected{badTable, badColumn, badNumber, spaceNumber};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(copies, expected);
}

// Each working field takes a value of its full width; one character more fails the
// file whole instead of cutting a number or a model.
TEST_P(EndToEnd, ValuesOneCharacterTooLongForTheirFieldsFailTheFile) {
    // model31 fills the model field exactly; model32 is one character over.
    const std::string model31(31, 'm'), model32(32, 'm');
    // One case per limit: a 15-digit number used as its own marker passes and a 16-digit marker
    // number is refused; a 15-digit mdn passes and a 16-digit one fails at mapping; a 31-character
    // model passes and a 32-character one fails.
    world->addSubscriber({"012345678901234", "01050000001", "M15"});
    world->addSubscriber({"0113000001", "012345678901234", "MDN15"});
    world->addSubscriber({"0113000002", "0123456789012345", "MDN16"});
    world->addSubscriber({"0113000003", "01053000003", model31});
    world->addSubscriber({"0113000004", "01053000004", model32});
    // Six markers: three succeed and three fail, each failing in a different place.
    const std::vector<std::string> numbers = {"012345678901234", "0123456789012345", "01103000001",
                                              "01103000002", "01103000003", "01103000004"};
    for (const std::string& n : numbers) {
        world->addRow(n);
        world->dropMarker(marker(*world, n));
    }
    runUntilProcessed();

    Lines sql = world->logLines("SQL");
    // Connect, three updates and Close.
    EXPECT_EQ(sql.size(), 5u);
    EXPECT_TRUE(contains(sql, "012345678901234 : DB Updated... 01050000001, M15"));
    EXPECT_TRUE(contains(sql, "0113000001 : DB Updated... 012345678901234, MDN15"));
    EXPECT_TRUE(contains(sql, "0113000003 : DB Updated... 01053000003, " + model31));
    EXPECT_EQ(world->column("01103000001", "mdn"), "012345678901234");
    EXPECT_EQ(world->column("01103000003", "model"), model31);
    // The long mdn is reported on the mapping side, under the subscriber's number.
    EXPECT_EQ(world->logLines("UAProfile"), Lines{"MinToMdn() - mdn longer than 15 characters at 0113000002"});
    Lines errors = world->logLines("Error");
    std::sort(errors.begin(), errors.end());
    // The model failure is logged under the mdn it was fetched for, with the whole model; the long
    // number is refused from the marker name alone, and no subscriber exists for it.
    EXPECT_EQ(errors, (Lines{"01053000004 : model longer than 31 characters: " + model32,
                             marker(*world, "0123456789012345") + " : rejected, the number is longer than 15 characters"}));
    // None of the three failed rows got an mdn.
    for (const char* failed : {"0123456789012345", "01103000002", "01103000004"})
        EXPECT_EQ(world->column(failed, "mdn"), "<null>") << failed;
    Lines copies = world->errorCopies();
    std::sort(copies.begin(), copies.end());
    Lines expected{marker(*world, "0123456789012345"), marker(*world, "01103000002"), marker(*world, "01103000004")};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(copies, expected);
}

// Three ways a marker finds nothing to store: no mapping at all, a mapping page without the mdn,
// and a profile without a model. None writes an update or an Error line, yet each marker ends as
// an error copy.
TEST_P(EndToEnd, AMarkerWithoutAnswerOrModelFailsWithItsCopy) {
    world->addSubscriber({"0116666666", "01066666666", "M600"});
    world->addDataLine("profile 01066666666 nomodel.xml");
    world->addDataLine("mapping 0115555555 nomdn.html");
    world->addRow("01106666666");
    // The page carries a min field only, with no mdn field.
    world->writeServerFile("nomdn.html", "<html><body>\nmin <input type=\"text\" name=\"min\" value=\"0115555555\">\n"
                                         "</body></html>\n");
    // The profile has a Result and a ScreenSize but no model element.
    world->writeServerFile("nomodel.xml",
                           "<?xml version=\"1.0\" encoding=\"EUC-KR\"?>\n<prf:UAProfile xmlns:prf=\"urn:x\">"
                           "<prf:Result code=\"0\">\xBC\xBA\xB0\xF8</prf:Result><prf:Description><prf:component>"
                           "<prf:Description ID=\"HardwarePlatform\"><prf:ScreenSize>128x160</prf:ScreenSize>"
                           "</prf:Description></prf:component></prf:Description></prf:UAProfile>\n");
    world->dropMarker(marker(*world, "01106666666"));
    world->dropMarker(marker(*world, "01108888888"));  // nobody maps it: 404
    world->dropMarker(marker(*world, "01105555555"));  // a page without the mdn
    runUntilProcessed();

    EXPECT_EQ(world->logLines("SQL"), (Lines{"Connect ODBC succeed", "Close ODBC"}));
    Lines mapping = world->logLines("UAProfile");
    std::sort(mapping.begin(), mapping.end());
    // The 404 case and the missing-mdn case each leave one UAProfile line; the profile without a
    // model leaves none.
    EXPECT_EQ(mapping, (Lines{"MinToMdn() - getMappingInfo returns 404 at 0118888888",
                              "MinToMdn() - getValue(&SearchInfo,0115555555) error"}));
    EXPECT_TRUE(world->logLines("Error").empty()) << "a missing answer or model is no refusal";
    EXPECT_EQ(world->column("01106666666", "model"), "<null>");
    Lines copies = world->errorCopies();
    std::sort(copies.begin(), copies.end());
    EXPECT_EQ(copies,
              (Lines{marker(*world, "01105555555"), marker(*world, "01106666666"), marker(*world, "01108888888")}));
}

// Every EndToEnd test runs once with each driver.
INSTANTIATE_TEST_SUITE_P(Drivers, EndToEnd, ::testing::Values(dbtest::Driver::Sqlite, dbtest::Driver::Postgres),
                         driverName);

// Behaviour of the cycle itself, the same whatever the database.
class EndToEndCycle : public EndToEnd {};

// A "hang" data line makes the mapping server leave this number's request unanswered.
TEST_P(EndToEndCycle, AMappingServerThatDoesNotAnswerCostsTheFileOnly) {
    world->addSubscriber({"0111234567", "01012345678", "M100"});
    world->addDataLine("hang 0111234567");
    world->addRow("01101234567");
    world->dropMarker(marker(*world, "01101234567"));
    runUntilProcessed();

    // Without Retry Minutes the file fails at once; the server's outage is noted once.
    EXPECT_EQ(world->logLines("UAProfile"),
              (Lines{"Mapping server " + world->address() + ":84 is unavailable (getMappingInfo returns -17: the answer timed out)",
                     "MinToMdn() - getMappingInfo returns -17 at 0111234567"}));
    // No update reached the database, and the marker went to the error copies.
    EXPECT_EQ(world->logLines("SQL"), (Lines{"Connect ODBC succeed", "Close ODBC"}));
    EXPECT_EQ(world->errorCopies(), Lines{marker(*world, "01101234567")});
}

// A folder with a marker's name is neither processed, removed nor copied; markersLeft must not
// count it, or runUntilProcessed would time out.
TEST_P(EndToEndCycle, ADirectoryNamedLikeAMarkerIsLeftAlone) {
    world->addSubscriber({"0111234567", "01012345678", "M100"});
    world->addRow("01101234567");
    const std::string folder = world->table() + "_phone_mdn_model_01109999999.msg";
    world->makeFolder(folder);
    world->dropMarker(marker(*world, "01101234567"));
    runUntilProcessed();

    EXPECT_EQ(world->logLines("SQL"),
              (Lines{"Connect ODBC succeed", "0111234567 : DB Updated... 01012345678, M100", "Close ODBC"}));
    EXPECT_TRUE(world->markerExists(folder));
    EXPECT_TRUE(world->errorCopies().empty());
}

// The first marker's lookup is held up by a "delay" data line, and the second marker is dropped
// only once that cycle has logged its first SQL line; the second must then be handled by a cycle
// of its own, with its own connect and close.
TEST_P(EndToEndCycle, AFileThatArrivesDuringACycleWaitsForTheNext) {
    world->addSubscriber({"0111111111", "01011111111", "M100"});
    world->addSubscriber({"0112222222", "01022222222", "M200"});
    world->addDataLine("delay 0111111111 1500");
    world->addRow("01101111111");
    world->addRow("01102222222");
    world->dropMarker(marker(*world, "01101111111"));
    ASSERT_TRUE(world->startServers()) << world->problem();
    ASSERT_TRUE(world->startService());
    // A first SQL line means the first cycle has connected.
    ASSERT_TRUE(world->waitFor([&] { return !world->logLines("SQL").empty(); }));
    world->dropMarker(marker(*world, "01102222222"));
    // Two Close lines mean both cycles have ended.
    ASSERT_TRUE(world->waitFor([&] { return countOf(world->logLines("SQL"), "Close ODBC") >= 2; }));

    EXPECT_EQ(world->logLines("SQL"), (Lines{"Connect ODBC succeed", "0111111111 : DB Updated... 01011111111, M100",
                                            "Close ODBC", "Connect ODBC succeed",
                                            "0112222222 : DB Updated... 01022222222, M200", "Close ODBC"}));
    EXPECT_EQ(world->markersLeft(), 0);
}

// The 64-bit program dropped onto a site of the 32-bit one, whose settings sit in the
// 32-bit registry view only: both programs work from them, and say so.
TEST_P(EndToEndCycle, SettingsOfA32BitInstallationAreFoundAndNamed) {
    // Without separate registry views there is no 32-bit view to write to, so the test is skipped.
    if (!platform::fixture::registryHasViews()) GTEST_SKIP() << "one registry file, no views";
    world->writeSettingsTo(platform::fixture::RegView::Bits32);
    world->addSubscriber({"0111234567", "01012345678", "M100"});
    world->addRow("01101234567");
    world->dropMarker(marker(*world, "01101234567"));
    runUntilProcessed();

    EXPECT_EQ(world->column("01101234567", "model"), "M100");
    EXPECT_TRUE(world->errorCopies().empty());
    std::string console = world->consoleOutput();
    // The console names the view the settings came from.
    EXPECT_NE(console.find(" >> Settings read from the 32-bit registry view\n"), std::string::npos)
        << console;
}

// The cycle tests do not depend on the database, so they run on Sqlite only.
INSTANTIATE_TEST_SUITE_P(Sqlite, EndToEndCycle, ::testing::Values(dbtest::Driver::Sqlite), driverName);

// The table is made through the staging data source; the service's own cannot be
// opened until `bringBack` makes it so: meanwhile both markers wait, untouched.
void expectMarkersWaitForTheDatabase(World& world, const dbtest::LateDatabase& late,
                                     const std::function<bool()>& bringBack) {
    // The staging folder starts empty on every run.
    testsupport::removeTree(late.stagingFolder);
    platform::createFolder(late.stagingFolder);
    // The table, rows and markers are made through the staging source; the World then switches to
    // the source the service will use, which cannot be opened yet.
    world.useDataSource(late.stagingDataSource, true);
    world.addSubscriber({"0111111111", "01011111111", "M100"});
    world.addSubscriber({"0112222222", "01022222222", "M200"});
    world.addRow("01101111111");
    world.addRow("01102222222");
    world.dropMarker(marker(world, "01101111111"));
    world.dropMarker(marker(world, "01102222222"));
    world.useDataSource(late.dataSource, false);
    ASSERT_TRUE(world.startServers()) << world.problem();
    ASSERT_TRUE(world.startService());
    // After the first failed connect is logged, the extra second gives the service time to try
    // again, so the single-line check below covers more than one attempt.
    ASSERT_TRUE(world.waitFor([&] { return countOf(world.logLines("SQL"), "Can't connect ODBC") >= 1; }));
    e2e::sleepMs(1000);
    EXPECT_EQ(world.markersLeft(), 2) << "nothing is deleted while the database is away";
    EXPECT_EQ(world.logLines("SQL"), Lines{"Can't connect ODBC"}) << "one line, not one per attempt";
    EXPECT_TRUE(world.errorCopies().empty());

    // bringBack must succeed; after it, the cycle that connects has to apply both markers.
    ASSERT_TRUE(bringBack());
    ASSERT_TRUE(world.waitFor(
        [&] { return world.markersLeft() == 0 && countOf(world.logLines("SQL"), "Close ODBC") >= 1; }));
    world.stopService();

    Lines sql = world.logLines("SQL");
    // Each line exactly once: one successful connect after the outage, and no marker applied
    // twice.
    EXPECT_EQ(countOf(sql, "Connect ODBC succeed"), 1u);
    EXPECT_EQ(countOf(sql, "0111111111 : DB Updated... 01011111111, M100"), 1u);
    EXPECT_EQ(countOf(sql, "0112222222 : DB Updated... 01022222222, M200"), 1u);
    EXPECT_EQ(countOf(sql, "Close ODBC"), 1u);
    EXPECT_EQ(world.column("01102222222", "model"), "M200");
    EXPECT_TRUE(world.errorCopies().empty());
}

// The service's database folder is removed so its source cannot be opened; bringing it back
// renames the staging folder into its place.
TEST_P(EndToEndCycle, AnUnreachableDatabaseKeepsTheMarkersUntilItIsBack) {
    const dbtest::LateDatabase late = dbtest::lateSqliteDatabase();
    testsupport::removeTree(late.folder);
    expectMarkersWaitForTheDatabase(*world, late, [&] {
        return std::rename(late.stagingFolder.c_str(), late.folder.c_str()) == 0;
    });
}

// A database file not there yet (a volume not mounted): with NoCreat=1 the connect
// fails and the markers wait, rather than an empty database being made in its place
// and every marker failing on it.
TEST_P(EndToEndCycle, AMissingDatabaseFileWithNoCreatKeepsTheMarkersUntilItIsThere) {
    // The folder exists but holds no database file; bringing it back moves the staged file in.
    const dbtest::LateDatabase late = dbtest::lateSqliteFile();
    testsupport::removeTree(late.folder);
    platform::createFolder(late.folder);
    const std::string file = testsupport::joinPath(late.folder, "uasync_e2e.db");
    expectMarkersWaitForTheDatabase(*world, late, [&] {
        // Checked inside bringBack, after the failed connects: NoCreat=1 must have kept the driver
        // from creating the file.
        EXPECT_FALSE(platform::fileExists(file)) << "no empty database made in its place";
        return std::rename(testsupport::joinPath(late.stagingFolder, "uasync_e2e.db").c_str(), file.c_str()) == 0;
    });
}

// The marker fails on a 404 and its error copy cannot be written; the marker must stay, the
// problem be logged once, and once the blocker is gone a later try must copy and remove it.
TEST_P(EndToEndCycle, AFailedMarkerWhoseErrorCopyCannotBeMadeIsKeptAndTriedAgain) {
    // A file where the error folder should be: neither the folder nor the copy can be made.
    const std::string blocker = testsupport::joinPath(world->logRoot(), "ErrorData");
    testsupport::writeFile(blocker, "in the way");
    const std::string failing = marker(*world, "01108888888");  // nobody maps it: 404
    const std::string kept = failing + " : the error copy could not be made, the marker is kept";
    world->dropMarker(failing);
    ASSERT_TRUE(world->startServers()) << world->problem();
    ASSERT_TRUE(world->startService());
    // Waits for the first "kept" line, then a second more, during which the marker is tried again
    // without another such line.
    ASSERT_TRUE(world->waitFor([&] { return countOf(world->logLines("Error"), kept) >= 1; }))
        << world->consoleOutput();
    e2e::sleepMs(1000);
    EXPECT_EQ(countOf(world->logLines("Error"), kept), 1u) << "said once, tried again quietly";
    // With the system's reason.
    const std::string why = failing + " : the error copy " + testsupport::joinPath(blocker, failing) + " failed: ";
    Lines errors = world->logLines("Error");
    // Exactly one line starts with the copy's failure, and the loop below requires text after
    // "failed: ".
    ASSERT_EQ(e2e::countContaining(errors, why), 1u) << world->consoleOutput();
    for (const std::string& line : errors) {
        if (line.compare(0, why.size(), why) == 0) {
            EXPECT_GT(line.size(), why.size()) << line;
        }
    }
    EXPECT_TRUE(world->markerExists(failing));
    EXPECT_NE(world->consoleOutput().find(" >> " + kept + "\n"), std::string::npos);

    // Removing the file lets the error folder be made on a later try.
    std::remove(blocker.c_str());
    ASSERT_TRUE(world->waitFor([&] { return world->markersLeft() == 0; })) << world->consoleOutput();
    world->stopService();
    // With the blocker gone, the marker ends as an error copy.
    EXPECT_EQ(world->errorCopies(), Lines{failing});
}
