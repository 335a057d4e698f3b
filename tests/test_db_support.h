// What the database tests share: the ODBC configuration they write for unixODBC
// (drivers, data sources, call trace), the data sources with their expectations, a
// plain ODBC connection to look at the data from the side, and the trace reader.
#pragma once
#include <cstddef>
#include <string>
#include <vector>

namespace dbtest {

// The folder of odbcinst.ini, odbc.ini, the SQLite database and the trace file, as
// the driver manager names it (host) and as this process opens it (local). Under Wine
// the driver manager is the machine's unixODBC, which reads ODBCSYSINI from the
// environment Wine was started with; natively the tests point it at a scratch folder.
struct OdbcFolder {
    std::string host;
    std::string local;
    bool seenByDriverManager = false;  // the SQLite data source can be found
    std::string problem;               // why not, when not
};

// Written once per process (under a lock, when several test processes share a folder).
const OdbcFolder& odbcFolder();

enum class Driver { Sqlite, Postgres };

struct FailingConnect {
    std::string what;
    std::string dataSource;
    std::string user;
    std::string password;
};

struct DataSource {
    Driver driver;
    std::string label;     // "Sqlite", "Postgres"
    bool available = false;
    std::string unavailableWhy;
    std::string name, user, password;
    std::string euckrName;  // a data source whose database keeps EUC-KR bytes
    std::string missingTableState;  // SQLSTATE for a statement on a table that does not exist
    std::vector<FailingConnect> failingConnects;
};

const DataSource& dataSource(Driver driver);

// "Postgres" data source that points at a listener which never answers.
std::string silentPostgresDataSource();
// A SQLite data source whose folder does not exist until a test renames the staging
// folder (with its own data source) into place.
struct LateDatabase {
    std::string dataSource;
    std::string folder;
    std::string stagingDataSource;
    std::string stagingFolder;
};
LateDatabase lateSqliteDatabase();
// The same with the folder in place and the file missing, its data source with
// NoCreat=1 (the staging folder holds the file to move in).
LateDatabase lateSqliteFile();

// A SQLite data source with a database file of its own (the file's path as this
// process opens it), foreign keys enforced: for the tests that lock it or hold its commits.
std::string batchSqliteDataSource();
std::string batchSqliteFile();

// Where that listener must be: a loopback address of its own and the cluster's port.
const char* silentPostgresAddress();

// A table name no other test process uses.
std::string uniqueTableName(const char* purpose);

// A plain ODBC connection, committing every statement itself.
class RawConnection {
public:
    explicit RawConnection(const DataSource& source, const std::string& name = std::string());
    ~RawConnection();
    RawConnection(const RawConnection&) = delete;
    RawConnection& operator=(const RawConnection&) = delete;

    bool isOpen() const { return connection_ != nullptr; }
    std::string openError() const { return openError_; }
    // True when the statement (and its commit) succeeded or touched no row.
    bool run(const std::string& sql);
    // The first column of the first row as bytes; "<no row>" when there is none.
    std::string firstValue(const std::string& sql);
    // Runs a query in a transaction that stays open, with what it locks, until release.
    bool holdRead(const std::string& sql);
    void release();
    // The whole first diagnostic message of a statement that fails.
    std::string fullDiagnostic(const std::string& sql);

private:
    void* environment_ = nullptr;
    void* connection_ = nullptr;
    std::string openError_;
};

// One call the program made into the driver manager, as unixODBC's trace records it.
// Calls the driver manager makes on its own while serving another call are left out.
struct TraceCall {
    std::string function;   // "SQLExecDirect"
    std::string arguments;  // the lines of the entry record
    std::string result;     // "SQL_SUCCESS", ... ("" when the trace has no exit record)
};

class Trace {
public:
    // Position in the trace file now: calls after it are what comes next.
    static size_t mark();
    // The calls of this process after `mark`.
    static std::vector<TraceCall> callsSince(size_t mark);
    static std::vector<std::string> functionsSince(size_t mark);
};

}  // namespace dbtest
