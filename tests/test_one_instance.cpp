// One instance per watched folder: a second console run on the folder of a running one
// leaves its markers alone, so that each marker is queried once.
#include "end_to_end_world.h"
#include "platform/process.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <string>

using namespace e2e;

namespace {

// Counts matches without overlap, resuming after the end of each one.
size_t occurrences(const std::string& text, const std::string& part) {
    size_t count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++count;
    return count;
}

}  // namespace

TEST(EndToEndOneInstance, TwoInstancesOnOneFolderQueryEachMarkerOnce) {
    World world("OneInstancePerFolder", dbtest::Driver::Sqlite);
    if (!world.usable()) GTEST_SKIP() << world.problem();
    const int kMarkers = 200;
    std::vector<std::string> numbers;
    for (int i = 0; i < kMarkers; ++i) {
        char min[16], mdn[16];
        // For i = 5, min is "01100000005", the mapped number "011" + "0000005" = "0110000005", and
        // mdn "01000000005".
        std::snprintf(min, sizeof min, "0110%07d", i);
        std::snprintf(mdn, sizeof mdn, "010%08d", i);
        numbers.push_back(min);
        world.addSubscriber({"011" + std::string(min + 4), mdn, "M" + std::to_string(i)});
        world.addRow(min);
    }
    ASSERT_TRUE(world.startServers()) << world.problem();
    ASSERT_TRUE(world.startService());
    const std::string secondConsole = testsupport::joinPath(testsupport::scratchFolder("one-instance"), "second.out");
    platform::ProcessHandle second = world.startAnotherConsoleRun(secondConsole);
    ASSERT_NE(second, platform::kNoProcess);
    const std::string refusal = "Another instance is processing the watched folder " + world.markerFolder();
    // Both run before the markers come: the one without the lock has said so.
    bool said = world.waitFor([&] {
        return (world.consoleOutput() + testsupport::readFile(secondConsole)).find(refusal) != std::string::npos;
    });
    for (const std::string& min : numbers) world.dropMarker(markerOf(world, min));
    bool processed = world.waitFor([&] { return world.markersLeft() == 0; });
    // The second instance is ended only after every marker is gone, so it was running the whole
    // time the markers were processed.
    platform::killProcess(second);
    ASSERT_TRUE(said) << world.consoleOutput() << testsupport::readFile(secondConsole);
    ASSERT_TRUE(processed) << world.markersLeft() << " markers left";

    std::string requests = world.serverOutput();
    // The trailing space in the pattern ends the number, so each mapped number must appear in
    // exactly one request.
    for (const std::string& min : numbers)
        EXPECT_EQ(occurrences(requests, "SearchMappingInfo.jsp?min=011" + min.substr(4) + " "), 1u) << min;
    // One database update for each marker shows that none was processed twice or skipped.
    EXPECT_EQ(countContaining(world.logLines("SQL"), " : DB Updated... "), static_cast<size_t>(kMarkers));
    std::string consoles = world.consoleOutput() + testsupport::readFile(secondConsole);
    // Only one of the two instances refuses, and it says so once on its console and once in the
    // Error log.
    EXPECT_EQ(occurrences(consoles, refusal), 1u) << "said once";
    EXPECT_EQ(countContaining(world.logLines("Error"), refusal), 1u);
}
