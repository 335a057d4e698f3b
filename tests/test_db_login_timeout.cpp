// A server that accepts the connection but never answers: connect gives up after the
// 7-second login time-out instead of waiting for ever. Slow, so in a suite of its own.
#include "db/CSQLConnection.h"
#include "platform/clock.h"
#include "platform/process.h"
#include "platform/sockets.h"
#include "test_db_support.h"

#include <gtest/gtest.h>

#include <cstdlib>

TEST(DbLoginTimeout, SilentServerMakesConnectFailAfterTheLoginTimeout) {
    ASSERT_TRUE(dbtest::odbcFolder().seenByDriverManager) << dbtest::odbcFolder().problem;
    const dbtest::DataSource& source = dbtest::dataSource(dbtest::Driver::Postgres);
    if (!source.available) GTEST_SKIP() << source.unavailableWhy;
    uint16_t port = static_cast<uint16_t>(std::atoi(platform::getEnv("UASYNC_PG_PORT").c_str()));
    uint16_t bound = 0;
    // Listening but never accepting: the connection is made, the login never answered.
    platform::Socket silent =
        platform::tcpListen(platform::ipv4Address(dbtest::silentPostgresAddress()), port, &bound);
    ASSERT_NE(silent, platform::kInvalidSocket) << "cannot listen on " << dbtest::silentPostgresAddress();

    CSQLConnection connection;
    size_t mark = dbtest::Trace::mark();
    uint32_t start = platform::tickMs();
    bool connected = connection.connect(dbtest::silentPostgresDataSource().c_str(), source.user.c_str(),
                                        source.password.c_str());
    uint32_t elapsed = platform::tickMs() - start;
    platform::closeSocket(silent);

    EXPECT_FALSE(connected);
    EXPECT_EQ(connection.connectionHandle(), nullptr);
    EXPECT_EQ(connection.environmentHandle(), nullptr);
    // It was the login time-out that ended the wait, not a refusal, and it did end.
    EXPECT_GE(elapsed, 6500u);
    EXPECT_LT(elapsed, 60000u);
    std::vector<dbtest::TraceCall> calls = dbtest::Trace::callsSince(mark);
    ASSERT_GE(calls.size(), 5u);
    EXPECT_EQ(calls[4].function, "SQLConnect");
    EXPECT_EQ(calls[4].result, "SQL_ERROR");
}
