/*
 * Gives the database tests a shared ODBC setup and two ways to look past the class under test.
 * odbcFolder() writes the driver and data-source files once per process, under a named lock, and
 * then checks that the driver manager can open one of the sources. dataSource() describes the
 * SQLite and PostgreSQL sources those files define, the PostgreSQL ones taken from the UASYNC_PG_*
 * settings. RawConnection speaks plain ODBC to create and read tables. Trace reads the driver
 * manager's trace file: mark() takes its size, and callsSince() turns the records this process
 * wrote after that point into one entry per top-level ODBC call.
 */
#include "test_db_support.h"

#include "platform/files.h"
#include "platform/named_lock.h"
#include "platform/odbc.h"
#include "platform/process.h"
#include "test_support.h"

#include <cstring>
#include <fstream>
#include <sstream>
#include <vector>

// unixODBC and the drivers keep a few allocations until the process ends; under the
// leak checker they are theirs, not ours.
extern "C" const char* __lsan_default_suppressions() {
    // Each line tells the leak checker to ignore leaks whose stack passes through the named
    // library.
    return "leak:libodbc.so\nleak:libodbcinst.so\nleak:libsqlite3odbc\nleak:psqlodbc\nleak:libpq.so\n"
           "leak:libltdl.so\n";
}

namespace dbtest {

namespace {

// Data-source names, each matching a section that dataSourceSections writes into odbc.ini.
const char kSqliteDataSource[] = "uasync_test_sqlite";
const char kSqliteMissingFolderDataSource[] = "uasync_test_sqlite_nofolder";
// A database that appears only when the end-to-end tests move its folder into place.
const char kSqliteLateDataSource[] = "uasync_test_sqlite_late";
const char kSqliteStagingDataSource[] = "uasync_test_sqlite_staging";
const char kSqliteNoCreatDataSource[] = "uasync_test_sqlite_nocreat";
const char kSqliteBatchDataSource[] = "uasync_test_sqlite_batch";
const char kSqliteBatchFile[] = "uasync_batch.db";
const char kPostgresDataSource[] = "uasync_test_pg";
const char kPostgresEuckrDataSource[] = "uasync_test_pg_euckr";
const char kPostgresClosedDataSource[] = "uasync_test_pg_closed";
const char kPostgresSilentDataSource[] = "uasync_test_pg_silent";
const char kUnknownDataSource[] = "uasync_test_no_such_source";
const char kPinDataSource[] = "uasync_test_pin_drivers";
// The loopback address of the silent-server data source; the login time-out test listens there on
// the PostgreSQL port.
const char kSilentAddress[] = "127.77.0.1";
const char kTraceFileName[] = "odbc-trace.log";

// A success with extra diagnostics still counts as success.
bool succeeded(SQLRETURN rc) { return rc == SQL_SUCCESS || rc == SQL_SUCCESS_WITH_INFO; }

// ODBC takes non-const text, so const is cast away; the string must outlive the call.
SQLCHAR* sqlText(const std::string& text) {
    return reinterpret_cast<SQLCHAR*>(const_cast<char*>(text.c_str()));
}

bool onWindows() { return platform::kPathSeparator == '\\'; }

// Wine shows the machine's root as drive Z:.
std::string hostToLocal(const std::string& host) {
    if (!onWindows()) return host;
    std::string local = "Z:" + host;
    for (char& c : local) {
        if (c == '/') c = '\\';
    }
    return local;
}

// Strips a Z: or z: drive and turns backslashes into slashes, so Z:\tmp\odbc becomes /tmp/odbc;
// any other drive letter is kept.
std::string localToHost(const std::string& local) {
    if (!onWindows()) return local;
    std::string host = local;
    if (host.size() >= 2 && (host[0] == 'Z' || host[0] == 'z') && host[1] == ':') host = host.substr(2);
    for (char& c : host) {
        if (c == '\\') c = '/';
    }
    return host;
}

struct PostgresSettings {
    std::string host, port, user, password, database, euckrDatabase;
    // The password alone may be empty.
    bool complete() const {
        return !host.empty() && !port.empty() && !user.empty() && !database.empty() && !euckrDatabase.empty();
    }
};

PostgresSettings postgresSettings() {
    PostgresSettings s;
    s.host = platform::getEnv("UASYNC_PG_HOST");
    s.port = platform::getEnv("UASYNC_PG_PORT");
    s.user = platform::getEnv("UASYNC_PG_USER");
    s.password = platform::getEnv("UASYNC_PG_PASSWORD");
    s.database = platform::getEnv("UASYNC_PG_DB");
    s.euckrDatabase = platform::getEnv("UASYNC_PG_DB_EUCKR");
    return s;
}

std::string driverSections(const std::string& host) {
    // Trace=Yes makes the driver manager log every call into the file that the Trace functions
    // read.
    return "[ODBC]\nTrace=Yes\nTraceFile=" + host + "/" + kTraceFileName +
           "\n\n"
           // Drivers stay loaded, so that the leak checker can still name what they keep.
           "[SQLite3]\nDescription=SQLite3 ODBC Driver\nDriver=libsqlite3odbc.so\nDontDLClose=1\n\n"
           "[PostgreSQL ANSI]\nDescription=PostgreSQL ODBC driver (ANSI version)\nDriver=psqlodbca.so\n"
           "DontDLClose=1\n";
}

std::string postgresSection(const char* name, const std::string& server, const std::string& port,
                            const std::string& database) {
    // The section starts and ends with a newline, so the caller can append more keys to it.
    return std::string("\n[") + name + "]\nDriver=PostgreSQL ANSI\nServername=" + server + "\nPort=" + port +
           "\nDatabase=" + database + "\n";
}

std::string dataSourceSections(const std::string& host) {
    // Only loads the PostgreSQL driver: nothing listens on port 1 of the loopback address.
    std::string text = std::string("[") + kPinDataSource +
                       "]\nDriver=PostgreSQL ANSI\nServername=127.0.0.1\nPort=1\nDatabase=none\n\n[" +
                       kSqliteDataSource + "]\nDriver=SQLite3\nDatabase=" + host +
                       "/uasync_test.db\nTimeout=30000\n\n[" + kSqliteMissingFolderDataSource +
                       "]\nDriver=SQLite3\nDatabase=" + host + "/no-such-folder/uasync_test.db\n\n[" +
                       kSqliteLateDataSource + "]\nDriver=SQLite3\nDatabase=" + host + "/late/uasync_e2e.db\n\n[" +
                       kSqliteStagingDataSource + "]\nDriver=SQLite3\nDatabase=" + host +
                       "/late-staging/uasync_e2e.db\n\n[" + kSqliteNoCreatDataSource + "]\nDriver=SQLite3\nDatabase=" + host +
                       "/late-file/uasync_e2e.db\nNoCreat=1\n\n[" + kSqliteBatchDataSource +
                       "]\nDriver=SQLite3\nDatabase=" + host + "/" + kSqliteBatchFile + "\nTimeout=30000\nFKSupport=1\n";
    PostgresSettings pg = postgresSettings();
    // Without complete settings no PostgreSQL section is written, and those names are unknown to
    // the driver manager.
    if (pg.complete()) {
        text += postgresSection(kPostgresDataSource, pg.host, pg.port, pg.database);
        // The EUC-KR database keeps the bytes of the servers' answers as they are only when
        // the client speaks its encoding too (else the driver picks one from the locale).
        text += postgresSection(kPostgresEuckrDataSource, pg.host, pg.port, pg.euckrDatabase) +
                "ConnSettings=SET client_encoding TO 'EUC_KR'\n";
        // Nothing listens on port 1 of the loopback address.
        text += postgresSection(kPostgresClosedDataSource, "127.0.0.1", "1", pg.database);
        // The real server's port at an address where only the login time-out test listens.
        text += postgresSection(kPostgresSilentDataSource, kSilentAddress, pg.port, pg.database);
    }
    return text;
}

void writeIfDifferent(const std::string& path, const std::string& content) {
    // When the file already holds this text it is left untouched, so a process that finds the
    // configuration in place changes nothing.
    if (testsupport::readFile(path) != content) testsupport::writeFile(path, content);
}

// Test processes running side by side may share the folder (under Wine they must):
// they all write the same text, one at a time, before any of them reads it.
void writeConfiguration(const OdbcFolder& folder) {
    // Serializes the writers across processes; all of them write the same text.
    platform::NamedLockHandle lock = platform::createNamedLock("uasync-test-odbc-config");
    platform::acquireNamedLock(lock);
    writeIfDifferent(testsupport::joinPath(folder.local, "odbcinst.ini"), driverSections(folder.host));
    writeIfDifferent(testsupport::joinPath(folder.local, "odbc.ini"), dataSourceSections(folder.host));
    platform::releaseNamedLock(lock);
}

OdbcFolder prepareFolder() {
    OdbcFolder folder;
    std::string given = platform::getEnv("ODBCSYSINI");
    // A folder given in ODBCSYSINI is used as it is; otherwise a scratch folder is made and both
    // variables are pointed at it.
    if (!given.empty()) {
        folder.host = given;
        folder.local = hostToLocal(given);
        platform::createFolder(folder.local);
    } else {
        folder.local = testsupport::scratchFolder("odbc");
        folder.host = localToHost(folder.local);
        // unixODBC looks these up on every connect.
        platform::setEnv("ODBCSYSINI", folder.host.c_str());
        platform::setEnv("ODBCINI", (folder.host + "/odbc.ini").c_str());
    }
    writeConfiguration(folder);
    // The SQLite driver loads and unloads the driver manager's ini library around each
    // connect, which leaves its cached allocations without a name for the leak checker;
    // the PostgreSQL driver links that library and stays loaded, so it stays too.
    RawConnection pin(dataSource(Driver::Sqlite), kPinDataSource);
    // Opening the main SQLite source shows whether the driver manager reads the files just
    // written.
    RawConnection probe(dataSource(Driver::Sqlite));
    folder.seenByDriverManager = probe.isOpen();
    // The explanation in problem is what tests print when their first assertion on
    // seenByDriverManager fails.
    if (!folder.seenByDriverManager) {
        folder.problem = "the driver manager cannot open the data source \"" + std::string(kSqliteDataSource) +
                         "\" written to " + folder.host + " (" + probe.openError() +
                         "). Under Wine, unixODBC reads ODBCSYSINI only from the environment Wine was "
                         "started with: export ODBCSYSINI=<an existing folder> before running the tests.";
    }
    return folder;
}

// Reads only the first diagnostic record as "STATE message", and gives an empty string when there
// is none.
std::string firstDiagnostic(SQLSMALLINT type, SQLHANDLE handle) {
    SQLCHAR state[SQL_SQLSTATE_SIZE + 1] = {0};
    SQLINTEGER native = 0;
    std::vector<SQLCHAR> message(4096, 0);
    SQLSMALLINT length = 0;
    SQLRETURN rc = SQLGetDiagRec(type, handle, 1, state, &native, message.data(),
                                 static_cast<SQLSMALLINT>(message.size() - 1), &length);
    if (!succeeded(rc)) return std::string();
    return std::string(reinterpret_cast<const char*>(state)) + " " +
           std::string(reinterpret_cast<const char*>(message.data()));
}

DataSource makeSqlite() {
    DataSource s;
    s.driver = Driver::Sqlite;
    s.label = "Sqlite";
    s.available = true;
    s.name = kSqliteDataSource;
    // No separate source: the same name serves the EUC-KR tests.
    s.euckrName = kSqliteDataSource;
    s.missingTableState = "HY000";
    // Each entry names a case, a data source, a user and a password that the class's connect must
    // fail with.
    s.failingConnects = {
        {"an unknown data source", kUnknownDataSource, "", ""},
        {"a database in a folder that does not exist", kSqliteMissingFolderDataSource, "", ""},
    };
    return s;
}

DataSource makePostgres() {
    DataSource s;
    s.driver = Driver::Postgres;
    s.label = "Postgres";
    PostgresSettings pg = postgresSettings();
    // The fields below are filled even when the source is unavailable, so callers check available
    // first.
    s.available = pg.complete();
    if (!s.available) {
        s.unavailableWhy =
            "PostgreSQL tests need UASYNC_PG_HOST, UASYNC_PG_PORT, UASYNC_PG_USER, UASYNC_PG_PASSWORD, "
            "UASYNC_PG_DB and UASYNC_PG_DB_EUCKR (eval the output of scripts/pg-cluster.sh start DIR)";
    }
    s.name = kPostgresDataSource;
    s.user = pg.user;
    s.password = pg.password;
    s.euckrName = kPostgresEuckrDataSource;
    s.missingTableState = "42P01";
    s.failingConnects = {
        {"a wrong password", kPostgresDataSource, pg.user, pg.password + "-wrong"},
        {"an unknown data source", kUnknownDataSource, pg.user, pg.password},
        {"a server that is not there", kPostgresClosedDataSource, pg.user, pg.password},
    };
    return s;
}

// --- trace records -------------------------------------------------------------

struct TraceRecord {
    std::string pid;
    std::string file;  // "SQLExecDirect.c"
    // Set when the first line after the header is Entry:; result holds the text of Exit:[...] or
    // SQL_ERROR.
    bool entry = false;
    std::string result;
    std::string body;
};

std::string tracePath() { return testsupport::joinPath(odbcFolder().local, kTraceFileName); }

std::string readFrom(const std::string& path, size_t offset) {
    std::ifstream in(path, std::ios::binary);
    in.seekg(static_cast<std::streamoff>(offset));
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

size_t traceSize() {
    // Gives 0 when no trace exists yet, so a mark taken then counts every later record.
    std::ifstream in(tracePath(), std::ios::binary | std::ios::ate);
    if (!in) return 0;
    return static_cast<size_t>(in.tellg());
}

// Collects the text of each bracketed field in order: "[a][b]c[d]" gives a, b and d; an unclosed
// bracket ends the scan.
std::vector<std::string> bracketFields(const std::string& header) {
    std::vector<std::string> fields;
    size_t at = 0;
    while ((at = header.find('[', at)) != std::string::npos) {
        size_t end = header.find(']', at);
        if (end == std::string::npos) break;
        fields.push_back(header.substr(at + 1, end - at - 1));
        at = end + 1;
    }
    return fields;
}

// Strips spaces, tabs and carriage returns from both ends; a line of only these gives an empty
// string.
std::string trimmed(const std::string& text) {
    size_t first = text.find_first_not_of(" \t\r");
    if (first == std::string::npos) return std::string();
    return text.substr(first, text.find_last_not_of(" \t\r") - first + 1);
}

std::vector<TraceRecord> parseTrace(const std::string& text) {
    std::vector<TraceRecord> records;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        // Each header line starts a record, and the lines after it belong to that record until the
        // next header.
        if (line.compare(0, 7, "[ODBC][") == 0) {
            std::vector<std::string> fields = bracketFields(line);
            TraceRecord record;
            if (fields.size() >= 4) {
                record.pid = fields[1];
                record.file = fields[3];
            }
            // An error the driver manager finds itself ends the call on the header line.
            if (trimmed(line.substr(line.rfind(']') + 1)).compare(0, 6, "Error:") == 0) {
                record.result = "SQL_ERROR";
            }
            records.push_back(record);
            continue;
        }
        // Lines before the first header, as when a mark falls inside a record, belong to no record
        // and are skipped.
        if (records.empty()) continue;
        TraceRecord& record = records.back();
        std::string content = trimmed(line);
        // Only the first line after a header can be Entry: or Exit:[...]; a header that already
        // ended with Error: takes neither, and later lines go into the body.
        if (record.body.empty() && !record.entry && record.result.empty()) {
            if (content == "Entry:") {
                record.entry = true;
                continue;
            }
            if (content.compare(0, 6, "Exit:[") == 0) {
                // Exit:[SQL_SUCCESS] gives SQL_SUCCESS.
                record.result = content.substr(6, content.find(']') - 6);
                continue;
            }
        }
        if (!content.empty()) record.body += content + "\n";
    }
    return records;
}

std::string functionOf(const TraceRecord& record) {
    // Drops the two-character ".c", so SQLConnect.c gives SQLConnect.
    return record.file.size() > 2 ? record.file.substr(0, record.file.size() - 2) : record.file;
}

// The pid under which unixODBC records this process (under Wine it is the host's).
const std::string& ownTracePid() {
    // Computed once: a connect to a data source named after this process id fails, but the trace
    // records that name as the Server Name in a record's body, and that record's pid is the one
    // the driver manager uses for this process.
    static const std::string pid = [] {
        size_t start = traceSize();
        std::string probe = "uasync_trace_probe_" + std::to_string(platform::currentProcessId());
        DataSource unknown = dataSource(Driver::Sqlite);
        RawConnection attempt(unknown, probe);
        for (const TraceRecord& r : parseTrace(readFrom(tracePath(), start))) {
            if (r.body.find("Server Name = [" + probe + "]") != std::string::npos) return r.pid;
        }
        return std::string("unknown");
    }();
    return pid;
}

}  // namespace

const OdbcFolder& odbcFolder() {
    // Built on the first call only, so the files are written and probed once per process.
    static const OdbcFolder folder = prepareFolder();
    return folder;
}

const DataSource& dataSource(Driver driver) {
    // Both descriptions are built on the first call, whichever driver was asked for.
    static const DataSource sqlite = makeSqlite();
    static const DataSource postgres = makePostgres();
    return driver == Driver::Sqlite ? sqlite : postgres;
}

std::string silentPostgresDataSource() { return kPostgresSilentDataSource; }

LateDatabase lateSqliteDatabase() {
    const std::string& local = odbcFolder().local;
    return LateDatabase{kSqliteLateDataSource, testsupport::joinPath(local, "late"), kSqliteStagingDataSource,
                        testsupport::joinPath(local, "late-staging")};
}

LateDatabase lateSqliteFile() {
    const std::string& local = odbcFolder().local;
    return LateDatabase{kSqliteNoCreatDataSource, testsupport::joinPath(local, "late-file"), kSqliteStagingDataSource,
                        testsupport::joinPath(local, "late-staging")};
}

const char* silentPostgresAddress() { return kSilentAddress; }

std::string batchSqliteDataSource() { return kSqliteBatchDataSource; }

std::string batchSqliteFile() { return testsupport::joinPath(odbcFolder().local, kSqliteBatchFile); }

std::string uniqueTableName(const char* purpose) {
    // The process id and a counter keep names apart across parallel processes and across tests in
    // one process, as in uasync_bound_4242_1.
    static int counter = 0;
    return std::string("uasync_") + purpose + "_" + std::to_string(platform::currentProcessId()) + "_" +
           std::to_string(++counter);
}

// --- plain connection ----------------------------------------------------------

// Used after odbcFolder() has written the configuration (and by it, for its probe).
RawConnection::RawConnection(const DataSource& source, const std::string& name) {
    // An empty name means the source's own data source.
    std::string dsn = name.empty() ? source.name : name;
    SQLHANDLE environment = SQL_NULL_HANDLE;
    if (!succeeded(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &environment))) {
        openError_ = "no environment handle";
        return;
    }
    environment_ = environment;
    // The ODBC version must be set on the environment before a connection handle is allocated from
    // it.
    SQLSetEnvAttr(environment_, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
    SQLHANDLE connection = SQL_NULL_HANDLE;
    SQLAllocHandle(SQL_HANDLE_DBC, environment_, &connection);
    SQLRETURN rc = SQLConnect(connection, sqlText(dsn), SQL_NTS, sqlText(source.user), SQL_NTS,
                              sqlText(source.password), SQL_NTS);
    if (succeeded(rc)) {
        connection_ = connection;
        return;
    }
    // On failure the first diagnostic explains it, the connection handle is freed, and the
    // environment is left for the destructor.
    openError_ = firstDiagnostic(SQL_HANDLE_DBC, connection);
    SQLFreeHandle(SQL_HANDLE_DBC, connection);
}

RawConnection::~RawConnection() {
    // A connection must be disconnected before its handle can be freed.
    if (connection_) {
        SQLDisconnect(connection_);
        SQLFreeHandle(SQL_HANDLE_DBC, connection_);
    }
    if (environment_) SQLFreeHandle(SQL_HANDLE_ENV, environment_);
}

bool RawConnection::run(const std::string& sql) {
    SQLHANDLE statement = SQL_NULL_HANDLE;
    if (!connection_ || !succeeded(SQLAllocHandle(SQL_HANDLE_STMT, connection_, &statement))) return false;
    SQLRETURN rc = SQLExecDirect(statement, sqlText(sql), SQL_NTS);
    // SQL_NO_DATA, as from an update that matched no row, counts as success without a commit;
    // otherwise success needs both the statement and its commit.
    bool ok = rc == SQL_NO_DATA || (succeeded(rc) && succeeded(SQLEndTran(SQL_HANDLE_DBC, connection_, SQL_COMMIT)));
    SQLFreeHandle(SQL_HANDLE_STMT, statement);
    return ok;
}

// Turns auto-commit off and fetches the first row, leaving the transaction open until release()
// ends it.
bool RawConnection::holdRead(const std::string& sql) {
    SQLHANDLE statement = SQL_NULL_HANDLE;
    if (!connection_ || !succeeded(SQLSetConnectAttr(connection_, SQL_ATTR_AUTOCOMMIT,
                                                     reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_OFF), 0)))
        return false;
    if (!succeeded(SQLAllocHandle(SQL_HANDLE_STMT, connection_, &statement))) return false;
    bool ok = succeeded(SQLExecDirect(statement, sqlText(sql), SQL_NTS)) && succeeded(SQLFetch(statement));
    SQLFreeHandle(SQL_HANDLE_STMT, statement);
    return ok;
}

void RawConnection::release() {
    if (!connection_) return;
    // Rolls the held transaction back and turns auto-commit on again.
    SQLEndTran(SQL_HANDLE_DBC, connection_, SQL_ROLLBACK);
    SQLSetConnectAttr(connection_, SQL_ATTR_AUTOCOMMIT, reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_ON), 0);
}

// Gives the first column of the first row as text, or a marker in angle brackets when there is no
// statement, no row, a failure, unreadable data or NULL.
std::string RawConnection::firstValue(const std::string& sql) {
    SQLHANDLE statement = SQL_NULL_HANDLE;
    if (!connection_ || !succeeded(SQLAllocHandle(SQL_HANDLE_STMT, connection_, &statement))) {
        return "<no statement>";
    }
    std::string value = "<no row>";
    if (!succeeded(SQLExecDirect(statement, sqlText(sql), SQL_NTS))) {
        value = "<failed: " + firstDiagnostic(SQL_HANDLE_STMT, statement) + ">";
    } else if (succeeded(SQLFetch(statement))) {
        std::vector<char> buffer(8192, 0);
        SQLLEN indicator = 0;
        SQLRETURN rc = SQLGetData(statement, 1, SQL_C_CHAR, buffer.data(),
                                  static_cast<SQLLEN>(buffer.size()), &indicator);
        if (!succeeded(rc)) {
            value = "<unreadable>";
        } else if (indicator == SQL_NULL_DATA) {
            value = "<null>";
        } else {
            // At most 8191 bytes, up to the first zero byte.
            value = std::string(buffer.data(), strnlen(buffer.data(), buffer.size() - 1));
        }
    }
    SQLFreeHandle(SQL_HANDLE_STMT, statement);
    // Ends the read's transaction, so it leaves nothing open on the connection.
    SQLEndTran(SQL_HANDLE_DBC, connection_, SQL_COMMIT);
    return value;
}

// Gives only the message text of the first diagnostic when the statement fails, and an empty
// string when it succeeds.
std::string RawConnection::fullDiagnostic(const std::string& sql) {
    SQLHANDLE statement = SQL_NULL_HANDLE;
    if (!connection_ || !succeeded(SQLAllocHandle(SQL_HANDLE_STMT, connection_, &statement))) return "";
    std::string message;
    if (!succeeded(SQLExecDirect(statement, sqlText(sql), SQL_NTS))) {
        std::vector<SQLCHAR> buffer(4096, 0);
        SQLCHAR state[SQL_SQLSTATE_SIZE + 1] = {0};
        SQLINTEGER native = 0;
        SQLSMALLINT length = 0;
        SQLGetDiagRec(SQL_HANDLE_STMT, statement, 1, state, &native, buffer.data(),
                      static_cast<SQLSMALLINT>(buffer.size() - 1), &length);
        message = reinterpret_cast<const char*>(buffer.data());
    }
    SQLFreeHandle(SQL_HANDLE_STMT, statement);
    return message;
}

// --- trace ---------------------------------------------------------------------

size_t Trace::mark() {
    // The probe's own records must land before the mark.
    ownTracePid();  // its probe must not show up after the mark
    return traceSize();
}

std::vector<TraceCall> Trace::callsSince(size_t mark) {
    const std::string& pid = ownTracePid();
    std::vector<TraceCall> calls;
    std::string open;  // the program's call whose exit record is still to come
    for (const TraceRecord& r : parseTrace(readFrom(tracePath(), mark))) {
        if (r.pid != pid) continue;
        std::string function = functionOf(r);
        if (r.entry) {
            // Entries while a call is open are the driver manager's own inner calls; but
            // SQLGetInfo, which makes none, is traced without its exit record.
            if (!open.empty() && open != "SQLGetInfo") continue;
            // Its result is filled in when the matching exit record arrives.
            calls.push_back({function, r.body, ""});
            // A freed environment has no exit record.
            bool freesEnvironment = function == "SQLFreeHandle" && r.body.find("Handle Type = 1") != std::string::npos;
            // A freed environment leaves no call open, so the next entry starts a new call.
            if (!freesEnvironment) open = function;
        } else if (open.empty() && function == "__handles") {
            calls.push_back({"SQLAllocHandle", "Handle Type = 1\n", r.result});
        } else if (function == open) {
            // The open call is always the last one pushed, since entries made while a call is open
            // are skipped.
            calls.back().result = r.result;
            open.clear();
        }
    }
    return calls;
}

// The function names alone, in the order the calls were made.
std::vector<std::string> Trace::functionsSince(size_t mark) {
    std::vector<std::string> names;
    for (const TraceCall& call : callsSince(mark)) names.push_back(call.function);
    return names;
}

}  // namespace dbtest
