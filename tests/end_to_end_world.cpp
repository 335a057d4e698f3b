#include "end_to_end_world.h"

#include "platform/clock.h"
#include "platform/files.h"
#include "platform/registry_fixture.h"
#include "test_support.h"

#include <algorithm>
#include <cstdio>

using testsupport::joinPath;

namespace e2e {

const char kAccount[] = "e2e-user";
const char kPassword[] = "e2e-secret";

void sleepMs(int ms) { platform::sleepMs(static_cast<uint32_t>(ms)); }

size_t countOf(const std::vector<std::string>& lines, const std::string& line) {
    return static_cast<size_t>(std::count(lines.begin(), lines.end(), line));
}

size_t countContaining(const std::vector<std::string>& lines, const std::string& part) {
    // This counts lines that contain part anywhere, whereas countOf needs the whole line to match.
    return static_cast<size_t>(
        std::count_if(lines.begin(), lines.end(), [&](const std::string& l) { return l.find(part) != std::string::npos; }));
}

namespace {

const char* const kCommon = "Software\\Orvendel\\Common";
const char* const kUAProfile = "Software\\Orvendel\\UA Profile";

// A loopback address no other test process uses, so that the fixed ports of the
// servers never collide.
std::string uniqueAddress() {
    static int counter = 0;
    int pid = platform::currentProcessId();
    return "127." + std::to_string(100 + pid % 100) + "." + std::to_string((pid / 100) % 250) + "." +
           std::to_string(1 + (++counter) % 250);
}

// Table names come from marker names, where an underscore ends the table: none here.
std::string uniqueTableName() {
    static int counter = 0;
    // Example: the first table of process 12345 is member12345x1.
    return "member" + std::to_string(platform::currentProcessId()) + "x" + std::to_string(++counter);
}

std::string folderName(std::string name) {
    // Path separators in the test name become dashes, so "a/b" names the single folder "e2e-a-b".
    for (char& c : name)
        if (c == '/' || c == '\\') c = '-';
    return "e2e-" + name;
}

std::string literal(const std::string& text) {
    std::string out = "'";
    // Each single quote is doubled, so it's becomes 'it''s'.
    for (char c : text) out += (c == '\'') ? std::string("''") : std::string(1, c);
    return out + "'";
}

std::string dayLogPath(const std::string& root, const char* kind) {
    platform::LocalTime t = platform::localNow();
    char month[16], day[48];
    std::snprintf(month, sizeof month, "%4d%02d", t.year, t.month);
    // Logs sit in a YYYYMM folder under the root, in a file named YYYYMMDD_kind.log for the
    // current local day.
    std::snprintf(day, sizeof day, "%4d%02d%02d_%s.log", t.year, t.month, t.day, kind);
    return joinPath(joinPath(root, month), day);
}

}  // namespace

World::World(const std::string& name, dbtest::Driver driver)
    : address_(uniqueAddress()), source_(dbtest::dataSource(driver)) {
    // Settings left by an earlier test are removed before anything else is done.
    platform::fixture::deleteRegKey("Software\\Orvendel");
    folder_ = testsupport::scratchFolder(folderName(name));
    markerFolder_ = joinPath(folder_, "in");
    logRoot_ = joinPath(folder_, "log");
    dataFile_ = joinPath(folder_, "standin.data");
    consoleFile_ = joinPath(folder_, "console.txt");
    platform::createFolder(markerFolder_);
    platform::createFolder(logRoot_);
    // When the driver manager does not see the ODBC folder, or the source is not available, the
    // world stops here with problem_ set and no table made.
    if (!dbtest::odbcFolder().seenByDriverManager) {
        problem_ = dbtest::odbcFolder().problem;
        return;
    }
    if (!source_.available) {
        problem_ = source_.unavailableWhy;
        return;
    }
    // A Korean operator's PostgreSQL keeps EUC-KR: the database that speaks it.
    dataSourceName_ = driver == dbtest::Driver::Postgres ? source_.euckrName : source_.name;
    table_ = uniqueTableName();
    if (!createTable()) problem_ = "cannot create the subscriber table in " + dataSourceName_;
}

bool World::createTable() {
    dbtest::RawConnection db(source_, dataSourceName_);
    if (!db.isOpen() ||
        !db.run("create table " + table_ + " (phone varchar(32) primary key, mdn varchar(32), model varchar(64))"))
        return false;
    // The data source is recorded so that the destructor drops the table there too.
    tablesIn_.push_back(dataSourceName_);
    return true;
}

World::~World() {
    // The service is stopped before the servers it talks to.
    stopService();
    stopServers();
    platform::fixture::deleteRegKey("Software\\Orvendel");
    for (const std::string& name : tablesIn_) dbtest::RawConnection(source_, name).run("drop table " + table_);
}

void World::addSubscriber(const Subscriber& s) {
    dataLines_.push_back("subscriber " + s.min + " " + s.mdn + " C" + s.min + " 450" + s.min + " " + s.model);
}

void World::addDataLine(const std::string& line) { dataLines_.push_back(line); }

void World::writeServerFile(const std::string& name, const std::string& bytes) {
    testsupport::writeFile(joinPath(folder_, name), bytes);
}

void World::addRow(const std::string& phone) {
    dbtest::RawConnection(source_, dataSourceName_).run("insert into " + table_ + " (phone) values (" + literal(phone) + ")");
}

void World::useDataSource(const std::string& name, bool create) {
    dataSourceName_ = name;
    // With create set, the table is also made in the new data source and recorded for dropping.
    if (create) createTable();
}

void World::writeSettings() {
    auto text = [&](const char* key, const char* name, const std::string& value) {
        // Every value is written through settingsView_.
        platform::fixture::setRegString(key, name, value, settingsView_);
    };
    text(kCommon, "ODBC DSN", dataSourceName_);
    text(kCommon, "ODBC ID", source_.user);
    text(kCommon, "ODBC PW", source_.password);
    text(kCommon, "UA Profile ID", kAccount);
    text(kCommon, "UA Profile PW", kPassword);
    text(kCommon, "Main Path", markerFolder_);
    text(kUAProfile, "Log Path", logRoot_);
    // Sync Timer is written as the number 100. Settings not written here are left to the service's
    // defaults.
    platform::fixture::setRegDword(kUAProfile, "Sync Timer", 100, settingsView_);
    platform::fixture::setRegDword(kUAProfile, "ODBC Keep Seconds", keepSeconds_, settingsView_);
    // Both servers are reached on the world's own loopback address.
    text(kUAProfile, "Profile Server", address_);
    text(kUAProfile, "Mapping Server", address_);
}

bool World::startServers() {
    std::string text;
    for (const std::string& line : dataLines_) text += line + "\n";
    testsupport::writeFile(dataFile_, text);
    std::string ready = joinPath(folder_, "standin.ready");
    servers_ = platform::startProcess(testsupport::programPath("standin_server"),
                                      {"--address", address_, "--data", dataFile_, "--account", kAccount,
                                       "--password", kPassword, "--ready-file", ready},
                                      joinPath(folder_, "standin.out"));
    // The servers count as up once they create the ready file, which is waited for up to 30000 ms.
    // If that fails, problem_ carries their output.
    if (servers_ == platform::kNoProcess || !waitFor([&] { return platform::fileExists(ready); }, 30000)) {
        problem_ = "the stand-in servers did not come up on " + address_ + ": " +
                   testsupport::readFile(joinPath(folder_, "standin.out"));
        return false;
    }
    return true;
}

void World::stopServers() {
    if (servers_ != platform::kNoProcess) platform::killProcess(servers_);
    servers_ = platform::kNoProcess;
}

bool World::startService(const std::string& notifySocket) {
    // Settings are written on every start, so a changed data source or keep time takes effect on
    // the next start.
    writeSettings();
    if (notifySocket.empty()) {
        service_ = platform::startProcess(testsupport::programPath("uasync"), {"/d"}, consoleFile_);
    } else {
        // NOTIFY_SOCKET is set only around this start, so this child inherits it and later starts
        // do not. Without a socket, the service runs with "/d".
        platform::setEnv("NOTIFY_SOCKET", notifySocket.c_str());
        service_ = platform::startProcess(testsupport::programPath("uasync"), {}, consoleFile_);
        platform::setEnv("NOTIFY_SOCKET", nullptr);
    }
    return service_ != platform::kNoProcess;
}

platform::ProcessHandle World::startAnotherConsoleRun(const std::string& consoleFile) {
    return platform::startProcess(testsupport::programPath("uasync"), {"/d"}, consoleFile);
}

std::string World::serverOutput() const { return testsupport::readFile(joinPath(folder_, "standin.out")); }

void World::stopService() {
    if (service_ != platform::kNoProcess) platform::killProcess(service_);
    service_ = platform::kNoProcess;
}

void World::dropMarker(const std::string& fileName) { platform::createEmptyFile(joinPath(markerFolder_, fileName)); }

void World::makeFolder(const std::string& name) { platform::createFolder(joinPath(markerFolder_, name)); }

int World::markersLeft() const {
    int count = 0;
    // Only files matching *.msg are counted, and folders are left out.
    for (const platform::FolderEntry& e : platform::listFolder(markerFolder_, "*.msg"))
        if (!e.isDirectory) ++count;
    return count;
}

bool World::markerExists(const std::string& fileName) const {
    return platform::fileExists(joinPath(markerFolder_, fileName));
}

std::string World::column(const std::string& phone, const std::string& name) const {
    return dbtest::RawConnection(source_, dataSourceName_)
        .firstValue("select " + name + " from " + table_ + " where phone = " + literal(phone));
}

std::string World::logFileText(const char* kind) const { return testsupport::readFile(dayLogPath(logRoot_, kind)); }

std::vector<std::string> World::logLines(const char* kind) const {
    std::vector<std::string> lines;
    std::string text = logFileText(kind);
    const size_t stamp = 23;  // "YYYY-MM-DD hh:mm:ss >> "
    size_t at = 0;
    // Lines are split on CRLF and the 23-byte stamp is dropped, while shorter lines are kept
    // whole. A final CRLF ends the loop without adding an empty line, because at then equals the
    // size.
    while (at < text.size()) {
        size_t end = text.find("\r\n", at);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(at, end - at);
        lines.push_back(line.size() >= stamp ? line.substr(stamp) : line);
        at = end + 2;
    }
    return lines;
}

std::vector<std::string> World::errorCopies() const {
    std::vector<std::string> names;
    // Names of the files in the ErrorData folder under the log root.
    for (const platform::FolderEntry& e : platform::listFolder(joinPath(logRoot_, "ErrorData"), "*"))
        if (!e.isDirectory) names.push_back(e.name);
    return names;
}

std::string World::consoleOutput() const { return testsupport::readFile(consoleFile_); }

}  // namespace e2e
