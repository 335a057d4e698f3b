// The world an end-to-end test drives the real executable in: settings written to the
// registry, a marker folder and a log root, a subscriber table in a real database,
// and the stand-in profile and mapping servers on a loopback address of their own.
#pragma once
#include "platform/process.h"
#include "platform/registry_fixture.h"
#include "test_db_support.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace e2e {

struct Subscriber {
    std::string min;    // as the mapping server knows it (normalised)
    std::string mdn;
    std::string model;  // EUC-KR bytes where Korean
};

class World {
public:
    // Builds the folders, the settings and the table `member (phone, mdn, model)`.
    World(const std::string& name, dbtest::Driver driver);
    ~World();
    World(const World&) = delete;
    World& operator=(const World&) = delete;

    bool usable() const { return problem_.empty(); }
    const std::string& problem() const { return problem_; }

    // Adds a data-file line (see tools/standin_server.cpp) and a subscriber line.
    void addSubscriber(const Subscriber& s);
    void addDataLine(const std::string& line);
    // A file beside the servers' data file (for "profile" and "mapping" lines).
    void writeServerFile(const std::string& name, const std::string& bytes);
    // A row whose `phone` is the number as written in marker names.
    void addRow(const std::string& phone);
    // Points the service (and addRow, column) at another data source, creating the
    // table there first when asked; before startService.
    void useDataSource(const std::string& name, bool createTable);

    // The registry view the settings are written to (the service's own unless set);
    // before startService.
    void writeSettingsTo(platform::fixture::RegView view) { settingsView_ = view; }

    // How long the service keeps its database connection without markers. 0 unless set
    // (before writeSettings): a connection per cycle, whose lines the tests follow.
    void keepConnectionSeconds(uint32_t seconds) { keepSeconds_ = seconds; }

    // Starts the stand-in servers; false (with problem()) when they do not come up.
    bool startServers();
    void stopServers();
    // Writes the service's settings to the registry (startService does it first).
    void writeSettings();
    // Starts "uasync /d", or with a notify socket uasync as systemd starts it; its
    // standard output goes to a file.
    bool startService(const std::string& notifySocket = std::string());
    platform::ProcessHandle serviceProcess() const { return service_; }
    // Ends the console run as an operator's interrupt would (the process is killed).
    void stopService();
    // One more console run with the same settings, its output into `consoleFile`; the
    // caller ends it.
    platform::ProcessHandle startAnotherConsoleRun(const std::string& consoleFile);
    // What the stand-in servers wrote: one line per request.
    std::string serverOutput() const;

    // An empty marker file in the watched folder.
    void dropMarker(const std::string& fileName);
    // A folder in the watched folder.
    void makeFolder(const std::string& name);
    int markersLeft() const;
    bool markerExists(const std::string& fileName) const;

    // Waits (up to the limit) until `ready` holds; true when it did.
    template <typename Condition>
    bool waitFor(Condition ready, int timeoutMs = 60000) const;

    // The value of `column` in the row of `phone`, as bytes ("<no row>", "<null>").
    std::string column(const std::string& phone, const std::string& column) const;

    // Lines of today's log of a kind ("SQL", "UAProfile", "Error") without their time stamps.
    std::vector<std::string> logLines(const char* kind) const;
    // Today's log of a kind as its bytes.
    std::string logFileText(const char* kind) const;
    std::vector<std::string> errorCopies() const;
    std::string consoleOutput() const;

    const std::string& table() const { return table_; }
    // The loopback address of both stand-in servers.
    const std::string& address() const { return address_; }
    const std::string& markerFolder() const { return markerFolder_; }
    const std::string& logRoot() const { return logRoot_; }
    const dbtest::DataSource& dataSource() const { return source_; }
    // The data source the service is pointed at (where the table is).
    const std::string& dataSourceName() const { return dataSourceName_; }

private:
    std::string address_;
    std::string folder_;
    std::string markerFolder_;
    std::string logRoot_;
    std::string dataFile_;
    std::string consoleFile_;
    std::string table_;
    bool createTable();
    std::string dataSourceName_;
    std::vector<std::string> tablesIn_;  // data sources where the table was created
    std::string problem_;
    platform::fixture::RegView settingsView_ = platform::fixture::RegView::Own;
    uint32_t keepSeconds_ = 0;
    std::vector<std::string> dataLines_;
    dbtest::DataSource source_;
    platform::ProcessHandle servers_ = platform::kNoProcess;
    platform::ProcessHandle service_ = platform::kNoProcess;
};

void sleepMs(int ms);

template <typename Condition>
bool World::waitFor(Condition ready, int timeoutMs) const {
    for (int waited = 0; waited < timeoutMs; waited += 50) {
        if (ready()) return true;
        sleepMs(50);
    }
    return ready();
}

// The name of a marker for the row whose `phone` is `min` in the world's table.
inline std::string markerOf(const World& w, const std::string& min) {
    return w.table() + "_phone_mdn_model_" + min + ".msg";
}

// How many of the lines are `line`, and how many contain `part`.
size_t countOf(const std::vector<std::string>& lines, const std::string& line);
size_t countContaining(const std::vector<std::string>& lines, const std::string& part);

// The account the stand-in servers accept and the service is set up with.
extern const char kAccount[];
extern const char kPassword[];

}  // namespace e2e
