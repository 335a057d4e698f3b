// CSQLConnection against real data sources: SQLite through its ODBC driver and a
// PostgreSQL server through psqlODBC, with unixODBC's trace as the record of the calls.
#include "db/CSQLConnection.h"
#include "db/CSQLException.h"
#include "db/CSQLStatement.h"
#include "test_db_support.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using dbtest::DataSource;
using dbtest::Driver;
using dbtest::RawConnection;
using dbtest::Trace;
using dbtest::TraceCall;
using Calls = std::vector<std::string>;

namespace {

// The minno of the single row each test table starts with; updateOf targets it unless given
// another key.
const char kKey[] = "01012345678";

// execute reports errors by throwing a heap CSQLException pointer; this takes ownership, ignores
// execute's result and returns null when nothing was thrown.
std::unique_ptr<CSQLException> thrownBy(CSQLConnection& connection, const std::string& sql) {
    try {
        connection.execute(sql.c_str());
    } catch (CSQLException* error) {
        return std::unique_ptr<CSQLException>(error);
    }
    return nullptr;
}

bool mentions(const TraceCall& call, const std::string& text) {
    return call.arguments.find(text) != std::string::npos;
}

// Environment handle, ODBC version, connection handle, login timeout, connect, in this order.
const Calls kConnectCalls = {"SQLAllocHandle", "SQLSetEnvAttr", "SQLAllocHandle", "SQLSetConnectAttr", "SQLConnect"};
// A statement under auto-commit is allocated, executed, committed and freed;
// kUncommittedStatementCalls is the same without the commit.
const Calls kCommittedStatementCalls = {"SQLAllocHandle", "SQLExecDirect", "SQLEndTran", "SQLFreeHandle"};
const Calls kUncommittedStatementCalls = {"SQLAllocHandle", "SQLExecDirect", "SQLFreeHandle"};
// Disconnect, then free the connection handle, then the environment handle.
const Calls kDisconnectCalls = {"SQLDisconnect", "SQLFreeHandle", "SQLFreeHandle"};

Calls joined(std::vector<Calls> parts) {
    Calls all;
    for (const Calls& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
}

}  // namespace

// Runs each test on every driver instantiated below; a separate RawConnection sets up the table
// and reads what the connection under test made visible.
class DbConnection : public ::testing::TestWithParam<Driver> {
protected:
    void SetUp() override {
        const dbtest::OdbcFolder& folder = dbtest::odbcFolder();
        // An ODBC folder the driver manager cannot see fails the test, while an unavailable source
        // only skips it.
        ASSERT_TRUE(folder.seenByDriverManager) << folder.problem;
        source_ = &dbtest::dataSource(GetParam());
        if (!source_->available) GTEST_SKIP() << source_->unavailableWhy;
        side_.reset(new RawConnection(*source_));
        ASSERT_TRUE(side_->isOpen()) << side_->openError();
        // A fresh table name per test keeps runs from seeing each other's rows.
        table_ = dbtest::uniqueTableName("conn");
        ASSERT_TRUE(side_->run("create table " + table_ +
                               " (minno varchar(20), mdnno varchar(20), modelname varchar(200))"));
        ASSERT_TRUE(side_->run("insert into " + table_ + " values ('" + kKey + "', 'old', 'old')"));
    }

    void TearDown() override {
        // Drops only what SetUp got as far as making, and only while the side connection is open.
        if (side_ && side_->isOpen() && !table_.empty()) side_->run("drop table " + table_);
    }

    bool connect(CSQLConnection& connection) {
        return connection.connect(source_->name.c_str(), source_->user.c_str(), source_->password.c_str());
    }

    // The statement the service makes for one marker file.
    std::string updateOf(const char* mdn, const char* model, const char* key = kKey) {
        // Built the way the service builds it for a marker file, so quoting and layout match what
        // it sends.
        CSQLUpdate update(table_.c_str());
        update.addWhere(("minno = '" + std::string(key) + "'").c_str());
        update.addValue("mdnno", mdn, VK_TEXT);
        update.addValue("modelname", model, VK_TEXT);
        return update.getSQL();
    }

    // Read on the side connection, so it shows only what another session can see.
    std::string storedValue(const char* column) {
        return side_->firstValue(std::string("select ") + column + " from " + table_ + " where minno = '" + kKey +
                                 "'");
    }

    const DataSource* source_ = nullptr;
    std::unique_ptr<RawConnection> side_;
    std::string table_;
};

TEST_P(DbConnection, ConnectMakesTheStatedCallsAndNothingElse) {
    CSQLConnection connection;
    size_t mark = Trace::mark();
    ASSERT_TRUE(connect(connection));
    // Called before the calls are compared, so setAutoCommit(true) must make no call of its own.
    connection.setAutoCommit(true);

    EXPECT_TRUE(connection.isConnected());
    EXPECT_TRUE(connection.isAutoCommit());
    std::vector<TraceCall> calls = Trace::callsSince(mark);
    ASSERT_EQ(Trace::functionsSince(mark), kConnectCalls);
    EXPECT_TRUE(mentions(calls[1], "Attribute = SQL_ATTR_ODBC_VERSION")) << calls[1].arguments;
    // ODBC version 3 is requested on the environment.
    EXPECT_TRUE(mentions(calls[1], "Value = 0x3")) << calls[1].arguments;
    // Handle type 2 is a connection handle; 3, below, is a statement handle and 1 the environment.
    EXPECT_TRUE(mentions(calls[2], "Handle Type = 2")) << calls[2].arguments;
    EXPECT_TRUE(mentions(calls[3], "Attribute = SQL_ATTR_LOGIN_TIMEOUT")) << calls[3].arguments;
    // A 7-second login timeout on the connection.
    EXPECT_TRUE(mentions(calls[3], "Value = 0x7")) << calls[3].arguments;
    EXPECT_TRUE(mentions(calls[4], "Server Name = [" + source_->name + "]")) << calls[4].arguments;
    EXPECT_TRUE(mentions(calls[4], "User Name = [" + source_->user + "]")) << calls[4].arguments;
    EXPECT_EQ(connection.lastReturnCode(), 0);
}

TEST_P(DbConnection, CommittedUpdateIsVisibleFromASecondConnection) {
    CSQLConnection connection;
    ASSERT_TRUE(connect(connection));
    connection.setAutoCommit(true);

    size_t mark = Trace::mark();
    // The quote in the model name must survive CSQLUpdate's quoting to be stored as written.
    EXPECT_TRUE(connection.execute(updateOf("0101234567", "O'Neil-7").c_str()));

    std::vector<TraceCall> calls = Trace::callsSince(mark);
    ASSERT_EQ(Trace::functionsSince(mark), kCommittedStatementCalls);
    EXPECT_TRUE(mentions(calls[0], "Handle Type = 3")) << calls[0].arguments;
    EXPECT_TRUE(mentions(calls[2], "Completion Type = 0")) << calls[2].arguments;  // SQL_COMMIT
    EXPECT_EQ(calls[2].result, "SQL_SUCCESS");
    EXPECT_EQ(storedValue("mdnno"), "0101234567");
    EXPECT_EQ(storedValue("modelname"), "O'Neil-7");
    // The statement handle is freed after each statement, not kept.
    EXPECT_EQ(connection.statementHandle(), nullptr);
    EXPECT_EQ(connection.lastReturnCode(), 0);
}

TEST_P(DbConnection, EverySuccessfulStatementIsCommittedOnceAndANoRowUpdateNever) {
    CSQLConnection connection;
    ASSERT_TRUE(connect(connection));
    connection.setAutoCommit(true);

    size_t mark = Trace::mark();
    EXPECT_TRUE(connection.execute(updateOf("1", "first").c_str()));
    // The key matches no row, so this statement is neither committed nor reported a success.
    EXPECT_FALSE(connection.execute(updateOf("2", "nobody", "00000000000").c_str()));
    EXPECT_TRUE(connection.execute(updateOf("3", "third").c_str()));

    EXPECT_EQ(Trace::functionsSince(mark),
              joined({kCommittedStatementCalls, kUncommittedStatementCalls, kCommittedStatementCalls}));
    EXPECT_EQ(storedValue("modelname"), "third");
}

TEST_P(DbConnection, AutoCommitOffGathersStatementsUntilCommitOrRollback) {
    CSQLConnection connection;
    ASSERT_TRUE(connect(connection));
    // Turning auto-commit off is only honoured on a driver that reports transaction support.
    ASSERT_TRUE(connection.isTransactionCapable());

    // The driver's own auto-commit goes off too: else it would commit each statement.
    size_t mark = Trace::mark();
    connection.setAutoCommit(false);
    std::vector<TraceCall> asked = Trace::callsSince(mark);
    // It asks the driver for SQL_TXN_CAPABLE, then sets the driver's auto-commit attribute.
    ASSERT_EQ(Trace::functionsSince(mark), (Calls{"SQLGetInfo", "SQLSetConnectAttr"}));
    EXPECT_TRUE(mentions(asked[0], "SQL_TXN_CAPABLE (46)")) << asked[0].arguments;
    EXPECT_FALSE(connection.isAutoCommit());

    mark = Trace::mark();
    EXPECT_TRUE(connection.execute(updateOf("4", "uncommitted by us").c_str()));
    EXPECT_TRUE(connection.execute(updateOf("5", "again").c_str()));
    EXPECT_EQ(Trace::functionsSince(mark), joined({kUncommittedStatementCalls, kUncommittedStatementCalls}));
    // The side connection still sees the original value.
    EXPECT_EQ(storedValue("modelname"), "old") << "seen before its commit";

    mark = Trace::mark();
    connection.commit();
    // One SQLEndTran commits everything since the last one.
    EXPECT_EQ(Trace::functionsSince(mark), Calls{"SQLEndTran"});
    EXPECT_EQ(storedValue("modelname"), "again");

    EXPECT_TRUE(connection.execute(updateOf("6", "rolled back").c_str()));
    connection.rollback();
    // The rolled-back value never becomes visible.
    EXPECT_EQ(storedValue("modelname"), "again");

    // On again: the statement is committed after it, as ever.
    connection.setAutoCommit(true);
    EXPECT_TRUE(connection.execute(updateOf("7", "committed").c_str()));
    EXPECT_EQ(storedValue("modelname"), "committed");
}

TEST_P(DbConnection, UpdateMatchingNoRowReturnsFalseWithoutCommitOrException) {
    CSQLConnection connection;
    ASSERT_TRUE(connect(connection));
    connection.setAutoCommit(true);

    size_t mark = Trace::mark();
    std::unique_ptr<CSQLException> error;
    bool result = true;
    try {
        result = connection.execute(updateOf("6", "nobody", "00000000000").c_str());
    } catch (CSQLException* thrown) {
        error.reset(thrown);
    }

    // No exception, no commit, and the statement handle freed as after any statement.
    EXPECT_EQ(error, nullptr);
    EXPECT_FALSE(result);
    EXPECT_EQ(connection.lastReturnCode(), 100);  // SQL_NO_DATA
    EXPECT_EQ(Trace::functionsSince(mark), kUncommittedStatementCalls);
    EXPECT_EQ(connection.statementHandle(), nullptr);
    EXPECT_EQ(storedValue("modelname"), "old");
}

TEST_P(DbConnection, BadStatementThrowsItsDiagnosticFreesTheHandleAndTheNextStatementWorks) {
    CSQLConnection connection;
    ASSERT_TRUE(connect(connection));
    connection.setAutoCommit(true);
    std::string missing = table_ + "_missing";

    size_t mark = Trace::mark();
    std::unique_ptr<CSQLException> error = thrownBy(connection, "update " + missing + " set mdnno='1'");

    ASSERT_NE(error, nullptr);
    // The SQLSTATE for a missing table differs between drivers, so each source supplies its own.
    EXPECT_EQ(error->state, source_->missingTableState);
    EXPECT_NE(error->message.find(missing), std::string::npos) << error->message;
    EXPECT_NE(error->nativeError, 0);
    EXPECT_EQ(error->detail, "");
    std::vector<TraceCall> calls = Trace::callsSince(mark);
    // The diagnostic is read from the statement handle, record 1, before that handle is freed.
    ASSERT_EQ(Trace::functionsSince(mark), (Calls{"SQLAllocHandle", "SQLExecDirect", "SQLGetDiagRec", "SQLFreeHandle"}));
    EXPECT_EQ(calls[1].result, "SQL_ERROR");
    EXPECT_TRUE(mentions(calls[2], "Statement = ")) << calls[2].arguments;
    EXPECT_TRUE(mentions(calls[2], "Rec Number = 1")) << calls[2].arguments;
    EXPECT_TRUE(mentions(calls[3], "Handle Type = 3")) << calls[3].arguments;
    EXPECT_EQ(connection.statementHandle(), nullptr);
    // A failed statement leaves the connection open and usable, as the update below shows.
    EXPECT_TRUE(connection.isConnected());

    mark = Trace::mark();
    EXPECT_TRUE(connection.execute(updateOf("7", "after the failure").c_str()));
    EXPECT_EQ(Trace::functionsSince(mark), kCommittedStatementCalls);
    EXPECT_EQ(storedValue("modelname"), "after the failure");
}

TEST_P(DbConnection, LongDiagnosticArrivesCutToTheBuffer) {
    CSQLConnection connection;
    ASSERT_TRUE(connect(connection));
    // A syntax error quotes the offending word, here 700 characters long (the SQLite
    // driver keeps 512 characters of a message, the PostgreSQL driver all of it).
    std::string sql = "update " + table_ + " set mdnno = '1' " + std::string(700, 'x');
    // The message as the driver gives it, read on the side connection for comparison.
    std::string full = side_->fullDiagnostic(sql);
    ASSERT_GT(full.size(), 510u) << full;

    std::unique_ptr<CSQLException> error = thrownBy(connection, sql);

    ASSERT_NE(error, nullptr);
    // The exception keeps the first 510 characters; both drivers give more (SQLite 512), so the
    // cut is the connection's own.
    EXPECT_EQ(error->message, full.substr(0, 510));
    EXPECT_EQ(error->state.size(), 5u);
}

TEST_P(DbConnection, FailedConnectKeepsNoHandleAndTheNextConnectStartsAfresh) {
    // Each source supplies its own list of connects that must fail.
    for (const dbtest::FailingConnect& attempt : source_->failingConnects) {
        SCOPED_TRACE(attempt.what);
        CSQLConnection connection;
        size_t mark = Trace::mark();
        EXPECT_FALSE(connection.connect(attempt.dataSource.c_str(), attempt.user.c_str(), attempt.password.c_str()));

        EXPECT_FALSE(connection.isConnected());
        // After a failed connect both handles are freed and set to null.
        EXPECT_EQ(connection.environmentHandle(), nullptr);
        EXPECT_EQ(connection.connectionHandle(), nullptr);
        EXPECT_EQ(connection.lastReturnCode(), -1);  // SQL_ERROR, from SQLConnect
        std::vector<TraceCall> calls = Trace::callsSince(mark);
        // Why it failed is read before the handles that hold it are given back.
        ASSERT_EQ(Trace::functionsSince(mark),
                  joined({kConnectCalls, {"SQLGetDiagRec", "SQLFreeHandle", "SQLFreeHandle"}}));
        EXPECT_EQ(calls[4].result, "SQL_ERROR");
        EXPECT_TRUE(mentions(calls[5], "Connection = ")) << calls[5].arguments;
        EXPECT_TRUE(mentions(calls[6], "Handle Type = 2")) << calls[6].arguments;
        // After the diagnostic on the connection handle, the connection handle (type 2) is freed
        // before the environment (type 1).
        EXPECT_TRUE(mentions(calls[7], "Handle Type = 1")) << calls[7].arguments;
        EXPECT_EQ(connection.connectFailure().state.size(), 5u);
        EXPECT_FALSE(connection.connectFailure().message.empty());

        mark = Trace::mark();
        // The same object then connects with the full sequence, keeping nothing from the failure.
        EXPECT_TRUE(connect(connection));
        EXPECT_EQ(Trace::functionsSince(mark), kConnectCalls);
        EXPECT_TRUE(connection.execute(updateOf("8", attempt.what.c_str()).c_str()));
        EXPECT_EQ(storedValue("modelname"), attempt.what);
    }
}

TEST_P(DbConnection, DisconnectTwiceReturnsFalseTheSecondTimeWithoutAnyCall) {
    CSQLConnection connection;
    ASSERT_TRUE(connect(connection));

    size_t mark = Trace::mark();
    EXPECT_TRUE(connection.disconnect());
    EXPECT_EQ(Trace::functionsSince(mark), kDisconnectCalls);
    EXPECT_FALSE(connection.isConnected());
    EXPECT_EQ(connection.connectionHandle(), nullptr);
    EXPECT_EQ(connection.environmentHandle(), nullptr);
    // Kept to show the second disconnect leaves the return code as it was.
    int16_t afterFirst = connection.lastReturnCode();

    mark = Trace::mark();
    EXPECT_FALSE(connection.disconnect());
    // Not connected, so no call reaches the driver manager.
    EXPECT_TRUE(Trace::callsSince(mark).empty());
    EXPECT_EQ(connection.lastReturnCode(), afterFirst);
}

TEST_P(DbConnection, DestroyingAConnectedObjectDisconnectsIt) {
    size_t mark = 0;
    {
        CSQLConnection connection;
        ASSERT_TRUE(connect(connection));
        mark = Trace::mark();
    }
    // Leaving the scope makes the same three calls as disconnect.
    EXPECT_EQ(Trace::functionsSince(mark), kDisconnectCalls);
}

TEST_P(DbConnection, ConnectOnAConnectedObjectClosesTheOldConnectionFirst) {
    CSQLConnection connection;
    ASSERT_TRUE(connect(connection));

    size_t mark = Trace::mark();
    EXPECT_TRUE(connect(connection));

    // Connecting again first disconnects, then makes a full connect.
    EXPECT_EQ(Trace::functionsSince(mark), joined({kDisconnectCalls, kConnectCalls}));
    EXPECT_TRUE(connection.execute(updateOf("9", "reconnected").c_str()));
}

// Only a server can end a session.
class DbServerSession : public DbConnection {};

TEST_P(DbServerSession, ServerEndingTheSessionMakesExecuteThrowAndAFreshConnectWorks) {
    CSQLConnection connection;
    ASSERT_TRUE(connect(connection));
    // The session writes its own server process id where the side connection reads it.
    ASSERT_TRUE(connection.execute(("update " + table_ + " set mdnno = cast(pg_backend_pid() as varchar(20))").c_str()));
    // pg_terminate_backend ends that process from the side connection; its true result reads back
    // as "1".
    ASSERT_EQ(side_->firstValue("select pg_terminate_backend(" + storedValue("mdnno") + ")"), "1");

    std::unique_ptr<CSQLException> error = thrownBy(connection, updateOf("10", "lost"));

    ASSERT_NE(error, nullptr);
    EXPECT_FALSE(error->state.empty());
    EXPECT_FALSE(error->message.empty());
    EXPECT_EQ(connection.statementHandle(), nullptr);
    // isConnected still reports true after the server dropped the session; disconnect still
    // succeeds and frees both handles, and a new connect works.
    EXPECT_TRUE(connection.isConnected());
    EXPECT_TRUE(connection.disconnect());
    EXPECT_EQ(connection.connectionHandle(), nullptr);
    EXPECT_EQ(connection.environmentHandle(), nullptr);
    ASSERT_TRUE(connect(connection));
    EXPECT_TRUE(connection.execute(updateOf("11", "back again").c_str()));
    EXPECT_EQ(storedValue("modelname"), "back again");
}

TEST_P(DbConnection, EucKrBytesReachTheDatabaseUnchanged) {
    // A second data source name of the same driver, set up for EUC-KR text.
    RawConnection side(*source_, source_->euckrName);
    ASSERT_TRUE(side.isOpen()) << side.openError();
    std::string table = dbtest::uniqueTableName("euckr");
    ASSERT_TRUE(side.run("create table " + table + " (minno varchar(20), modelname varchar(200))"));
    ASSERT_TRUE(side.run("insert into " + table + " values ('" + kKey + "', '')"));
    // "애니콜 SCH-V740 (한글)" in EUC-KR, with a quote in it.
    const char model[] = "\xbe\xd6\xb4\xcf\xc4\xdd SCH-V740 'A' (\xc7\xd1\xb1\xdb)";

    CSQLConnection connection;
    ASSERT_TRUE(connection.connect(source_->euckrName.c_str(), source_->user.c_str(), source_->password.c_str()));
    CSQLUpdate update(table.c_str());
    update.addWhere((std::string("minno = '") + kKey + "'").c_str());
    // The value holds a quote, so escaping is exercised along with the non-ASCII bytes.
    update.addValue("modelname", model, VK_TEXT);
    std::unique_ptr<CSQLException> error = thrownBy(connection, update.getSQL());
    EXPECT_EQ(error, nullptr) << error->state << " " << error->message;

    // Compared byte for byte with what was written.
    EXPECT_EQ(side.firstValue("select modelname from " + table), model);
    side.run("drop table " + table);
}

// Names each instantiation after the source's label rather than a number.
std::string driverLabel(const ::testing::TestParamInfo<Driver>& info) { return dbtest::dataSource(info.param).label; }

INSTANTIATE_TEST_SUITE_P(Drivers, DbConnection, ::testing::Values(Driver::Sqlite, Driver::Postgres), driverLabel);
// PostgreSQL only, as pg_backend_pid and pg_terminate_backend need it.
INSTANTIATE_TEST_SUITE_P(Drivers, DbServerSession, ::testing::Values(Driver::Postgres), driverLabel);

// The object outside a connection: nothing reaches the driver manager.
TEST(DbConnectionUnconnected, AnswersWithoutCallingTheDriverManager) {
    // A fresh object with no connect answers from its own state alone.
    ASSERT_TRUE(dbtest::odbcFolder().seenByDriverManager) << dbtest::odbcFolder().problem;
    CSQLConnection connection;
    size_t mark = Trace::mark();

    EXPECT_FALSE(connection.disconnect());
    EXPECT_EQ(connection.lastReturnCode(), 0);
    EXPECT_FALSE(connection.isTransactionCapable());
    // Turning auto-commit off is ignored without a connection.
    connection.setAutoCommit(false);
    EXPECT_TRUE(connection.isAutoCommit());  // unknown transactions: commit after each statement
    // execute throws an exception with empty state and message and sets SQL_INVALID_HANDLE,
    // without calling the driver manager.
    std::unique_ptr<CSQLException> error = thrownBy(connection, "update t set a='1'");
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(error->state, "");
    EXPECT_EQ(error->message, "");
    EXPECT_EQ(error->nativeError, 0);
    EXPECT_EQ(connection.lastReturnCode(), -2);  // SQL_INVALID_HANDLE
    EXPECT_TRUE(Trace::callsSince(mark).empty());
}
