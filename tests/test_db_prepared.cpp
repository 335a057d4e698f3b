// Updates with bound parameters: what the servers answer is stored as text, byte for
// byte, and changes only its own row, whatever SQL it looks like.
#include "db/CSQLConnection.h"
#include "db/CSQLException.h"
#include "db/CSQLStatement.h"
#include "test_db_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

using dbtest::Driver;
using dbtest::RawConnection;
using dbtest::Trace;

namespace {

// One row the tests insert and then update: the phone picks the row, and the model is the answer
// written to it.
struct Row {
    const char* phone;
    const char* model;
};

// Texts that would change the statement if they were ever read as SQL.
const Row kHostileRows[] = {
    {"01100000001", "{d'2001-01-01'},mdn=0--"},
    {"01100000002", "NULL"},
    {"01100000003", "now()"},
    {"01100000004", "x' or '1'='1"},
    {"01100000005", "O'Neil-7"},
    {"01100000006", "\xBE\xD6\xB4\xCF\xC4\xDD 'SCH' (\xC7\xD1\xB1\xDB)"},  // 애니콜 'SCH' (한글)
    {"0'--", "M100"},                                                      // the number holds a quote
    {"01100000008", ""},
};
// A row no update targets; its mdn and model must stay 'old'.
const char kBystander[] = "01199999999";
// Every hostile row plus the bystander: 8 + 1 = 9 rows in the table.
const size_t kRows = sizeof kHostileRows / sizeof kHostileRows[0] + 1;

// Writes the text as an SQL string literal for the side connection, doubling each quote: O'Neil-7
// becomes 'O''Neil-7'.
std::string literal(const std::string& text) {
    std::string out = "'";
    for (char c : text) out += (c == '\'') ? std::string("''") : std::string(1, c);
    return out + "'";
}

size_t countOf(const std::vector<std::string>& calls, const std::string& function) {
    return static_cast<size_t>(std::count(calls.begin(), calls.end(), function));
}

// Runs each test against one driver. Each test gets a fresh table, filled through a separate plain
// connection, while connection_ is the class under test.
class DbPrepared : public ::testing::TestWithParam<Driver> {
protected:
    void SetUp() override {
        const dbtest::OdbcFolder& folder = dbtest::odbcFolder();
        ASSERT_TRUE(folder.seenByDriverManager) << folder.problem;
        source_ = &dbtest::dataSource(GetParam());
        if (!source_->available) GTEST_SKIP() << source_->unavailableWhy;
        // The database that keeps EUC-KR bytes as they are.
        side_.reset(new RawConnection(*source_, source_->euckrName));
        ASSERT_TRUE(side_->isOpen()) << side_->openError();
        // A name unique to this process and this test keeps parallel runs from sharing a table.
        table_ = dbtest::uniqueTableName("bound");
        ASSERT_TRUE(side_->run("create table " + table_ +
                               " (phone varchar(32), mdn varchar(32), model varchar(64))"));
        // Every row starts with mdn and model set to 'old', and the tests count these rows to see
        // how many rows an update changed.
        for (const Row& row : kHostileRows) ASSERT_TRUE(insert(row.phone));
        ASSERT_TRUE(insert(kBystander));
        ASSERT_TRUE(connection_.connect(source_->euckrName.c_str(), source_->user.c_str(),
                                        source_->password.c_str()));
        connection_.setAutoCommit(true);
    }

    void TearDown() override {
        connection_.disconnect();
        // TearDown also runs after SetUp stopped early, so the table is dropped only when the side
        // connection is open and a table name was chosen.
        if (side_ && side_->isOpen() && !table_.empty()) side_->run("drop table " + table_);
    }

    bool insert(const std::string& phone) {
        return side_->run("insert into " + table_ + " (phone, mdn, model) values (" + literal(phone) +
                          ", 'old', 'old')");
    }

    // The statement the service makes for one marker file.
    bool update(const std::string& table, const char* phone, const char* mdn, const char* model) {
        CSQLUpdate update(table.c_str());
        update.addWhereParameter("phone", phone);
        update.addParameter("mdn", mdn);
        update.addParameter("model", model);
        // Returns false when no row matched, and throws a CSQLException pointer when the server
        // rejects the statement, as the tests below show.
        return connection_.executePrepared(update.getSQL().c_str(), update.getParameters());
    }

    std::string stored(const std::string& phone, const char* column) {
        return side_->firstValue(std::string("select ") + column + " from " + table_ + " where phone = " +
                                 literal(phone));
    }

    std::string count(const std::string& condition) {
        return side_->firstValue("select count(*) from " + table_ + " where " + condition);
    }

    const dbtest::DataSource* source_ = nullptr;
    std::unique_ptr<RawConnection> side_;
    std::string table_;
    CSQLConnection connection_;
};

std::string driverName(const ::testing::TestParamInfo<Driver>& info) {
    return info.param == Driver::Sqlite ? "Sqlite" : "Postgres";
}

}  // namespace

TEST_P(DbPrepared, AnswersThatLookLikeSqlChangeOnlyTheirOwnRowByteForByte) {
    for (const Row& row : kHostileRows) {
        EXPECT_TRUE(update(table_, row.phone, "0101234567", row.model)) << row.model;
        // The row's position in the array plus one: after the first update, 9 - 1 = 8 rows still
        // hold mdn 'old'.
        size_t done = static_cast<size_t>(&row - kHostileRows) + 1;
        EXPECT_EQ(count("mdn = 'old'"), std::to_string(kRows - done)) << "after " << row.model;
    }
    for (const Row& row : kHostileRows) {
        EXPECT_EQ(stored(row.phone, "model"), row.model) << row.phone;
        EXPECT_EQ(stored(row.phone, "mdn"), "0101234567") << row.phone;
    }
    EXPECT_EQ(stored(kBystander, "model"), "old");
    EXPECT_EQ(stored(kBystander, "mdn"), "old");
    EXPECT_EQ(count("model is null"), "0") << "NULL is a text like any other";
}

TEST_P(DbPrepared, EachShapeIsPreparedOnceAndReleasedAtDisconnect) {
    size_t mark = Trace::mark();
    EXPECT_TRUE(update(table_, "01100000001", "1", "first"));
    EXPECT_TRUE(update(table_, "01100000002", "2", "second"));
    EXPECT_FALSE(update(table_, "00000000000", "3", "nobody")) << "no row: false, no exception";
    CSQLUpdate other(table_.c_str());
    other.addWhereParameter("phone", "01100000003");
    other.addParameter("model", "third");
    EXPECT_TRUE(connection_.executePrepared(other.getSQL().c_str(), other.getParameters()));

    std::vector<std::string> calls = Trace::functionsSince(mark);
    // The three-parameter shape is prepared once and run three times, and the two-parameter shape
    // once: 2 prepares, 4 executes and 3 x 3 + 2 = 11 bindings. The update that matched no row
    // gets no commit.
    EXPECT_EQ(countOf(calls, "SQLPrepare"), 2u) << "one per shape";
    EXPECT_EQ(countOf(calls, "SQLExecute"), 4u);
    EXPECT_EQ(countOf(calls, "SQLBindParameter"), 3u * 3u + 2u);
    EXPECT_EQ(countOf(calls, "SQLEndTran"), 3u) << "a commit for each update that touched a row";
    EXPECT_EQ(countOf(calls, "SQLExecDirect"), 0u);
    EXPECT_EQ(connection_.preparedCount(), 2u);
    // The cached statements are kept apart from statementHandle(), which stays empty between
    // calls.
    EXPECT_EQ(connection_.statementHandle(), nullptr);

    mark = Trace::mark();
    EXPECT_TRUE(connection_.disconnect());
    calls = Trace::functionsSince(mark);
    // The two cached statements are freed before SQLDisconnect, and then two more handles are
    // freed.
    EXPECT_EQ(calls, (std::vector<std::string>{"SQLFreeHandle", "SQLFreeHandle", "SQLDisconnect", "SQLFreeHandle",
                                               "SQLFreeHandle"}));
    EXPECT_EQ(connection_.preparedCount(), 0u);
    // The committed values are still there after the connection is closed.
    EXPECT_EQ(stored("01100000002", "model"), "second");
    EXPECT_EQ(stored("01100000003", "model"), "third");
}

TEST_P(DbPrepared, ARejectedStatementThrowsIsForgottenAndTheNextOneWorks) {
    // A table that does not exist, so the server rejects the statement.
    const std::string missing = table_ + "x";
    for (int attempt = 0; attempt < 2; ++attempt) {
        std::unique_ptr<CSQLException> error;
        try {
            update(missing, "01100000001", "1", "lost");
        } catch (CSQLException* thrown) {
            error.reset(thrown);
        }
        ASSERT_NE(error, nullptr) << "attempt " << attempt;
        // The SQLSTATE differs per driver: HY000 for SQLite, 42P01 for PostgreSQL.
        EXPECT_EQ(error->state, source_->missingTableState);
        // A rejected shape is not cached; the second round shows that it is prepared again and
        // rejected in the same way.
        EXPECT_EQ(connection_.preparedCount(), 0u);
        EXPECT_EQ(connection_.statementHandle(), nullptr);
    }
    EXPECT_TRUE(update(table_, "01100000001", "1", "kept"));
    EXPECT_EQ(stored("01100000001", "model"), "kept");
}

TEST_P(DbPrepared, TheCacheKeepsTheMostRecentShapesOnly) {
    const size_t shapes = CSQLConnection::kPreparedLimit + 2;
    for (size_t i = 0; i < shapes; ++i) {
        CSQLUpdate update(table_.c_str());
        // A where clause that is always true but spells out i makes each statement a new shape.
        update.addWhere(("'" + std::to_string(i) + "' = '" + std::to_string(i) + "'").c_str());
        update.addWhereParameter("phone", kBystander);
        update.addParameter("model", std::to_string(i).c_str());
        EXPECT_TRUE(connection_.executePrepared(update.getSQL().c_str(), update.getParameters()));
    }
    EXPECT_EQ(connection_.preparedCount(), CSQLConnection::kPreparedLimit);
    // Each statement ran: the row holds the model written by the last one.
    EXPECT_EQ(stored(kBystander, "model"), std::to_string(shapes - 1));
}

// Every test runs once per driver; the PostgreSQL instances skip themselves when its settings are
// absent.
INSTANTIATE_TEST_SUITE_P(Drivers, DbPrepared, ::testing::Values(Driver::Sqlite, Driver::Postgres), driverName);
