// Group commit against real databases: a statement that fails inside a batch, a commit
// that fails, a kill while a batch is open, and Commit Batch 1 as it always was. SQLite
// runs on a database file of its own, so that holding its lock touches no other test.
#include "end_to_end_world.h"

#include <gtest/gtest.h>

#include "platform/files.h"
#include "platform/process.h"
#include "platform/registry_fixture.h"
#include "profile_client/client_config.h"
#include "profile_client/client_log.h"
#include "sync/SyncService.h"
#include "test_db_support.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

using e2e::World;
using e2e::countContaining;
using e2e::markerOf;
using Lines = std::vector<std::string>;

namespace {

const char* const kUAProfile = "Software\\Orvendel\\UA Profile";
const dbtest::Driver kDrivers[] = {dbtest::Driver::Sqlite, dbtest::Driver::Postgres};

std::unique_ptr<World> batchWorld(const std::string& label, dbtest::Driver driver) {
    std::unique_ptr<World> w(new World(label, driver));
    if (w->usable() && driver == dbtest::Driver::Sqlite) w->useDataSource(dbtest::batchSqliteDataSource(), true);
    return w;
}

// The world's markers: the n-th subscriber's phone, mapped number and model.
struct Markers {
    Lines phones, mapped, models;
    Markers(World& w, int count, int badAt = -1) {
        for (int n = 0; n < count; ++n) {
            std::string digits = std::to_string(1000000 + n).substr(1);
            phones.push_back("01106" + digits);
            mapped.push_back("0116" + digits);
            models.push_back(n == badAt ? "BAD" : "B" + std::to_string(n));
            w.addSubscriber({mapped[n], "010600" + digits, models[n]});
            w.addRow(phones[n]);
            w.dropMarker(markerOf(w, phones[n]));
        }
    }
    size_t updatedLines(World& w, int n) const {
        return countContaining(w.logLines("SQL"), mapped[n] + " : DB Updated...");
    }
};

// The service of this process on the world's settings with `commitBatch`.
struct CycleService {
    CycleService(World& world, uint32_t commitBatch) {
        world.writeSettings();
        platform::fixture::setRegDword(kUAProfile, "Commit Batch", commitBatch);
        service.init();
    }
    ~CycleService() {
        client_set_servers("127.0.0.1", "127.0.0.1");
        client_log_configure(0, "");
    }
    SyncService service;
};

// Statements on the world's database, each committed; true when all succeeded.
bool runAll(World& w, const Lines& statements) {
    dbtest::RawConnection db(w.dataSource(), w.dataSourceName());
    for (const std::string& sql : statements)
        if (!db.run(sql)) return false;
    return true;
}

bool postgres(World& w) { return w.dataSource().driver == dbtest::Driver::Postgres; }

// A trigger that refuses the update of a row to the model "BAD".
Lines refusingTrigger(World& w) {
    const std::string t = w.table();
    if (!postgres(w))
        return {"create trigger " + t + "_refuse before update on " + t +
                " when new.model = 'BAD' begin select raise(abort, 'refused model'); end"};
    return {"create function " + t + "_refuse() returns trigger language plpgsql as "
            "$$ begin if new.model = 'BAD' then raise exception 'refused model'; end if; return new; end $$",
            "create trigger " + t + "_refuse before update on " + t + " for each row execute function " + t +
                "_refuse()"};
}

// Every update also adds a row to a table whose reference is checked at the commit: the
// commit fails until the row referred to exists (then one insert lets it through).
Lines gatedCommits(World& w) {
    const std::string t = w.table();
    Lines sql = {"create table " + t + "_gate (id integer primary key)",
                 "create table " + t + "_gated (ref integer references " + t +
                     "_gate (id) deferrable initially deferred)"};
    if (!postgres(w)) {
        sql.push_back("create trigger " + t + "_gating after update on " + t + " begin insert into " + t +
                      "_gated values (1); end");
    } else {
        sql.push_back("create function " + t + "_gating() returns trigger language plpgsql as "
                      "$$ begin insert into " + t + "_gated values (1); return null; end $$");
        sql.push_back("create trigger " + t + "_gating after update on " + t + " for each row execute function " +
                      t + "_gating()");
    }
    return sql;
}

Lines dropGates(World& w) { return {"drop table " + w.table() + "_gated", "drop table " + w.table() + "_gate"}; }

}  // namespace

// One marker's statement fails in the middle of a batch: it alone fails, with its line
// and error copy; its neighbours before and after it are updated, each once.
TEST(EndToEndCommitBatch, AFailingStatementInsideABatchFailsOnlyItsMarker) {
    for (dbtest::Driver driver : kDrivers) {
        std::unique_ptr<World> w = batchWorld("batch-refused", driver);
        if (!w->usable()) GTEST_SKIP() << w->problem();
        SCOPED_TRACE(w->dataSource().label);
        Markers m(*w, 6, 2);
        ASSERT_TRUE(runAll(*w, refusingTrigger(*w)));
        ASSERT_TRUE(w->startServers()) << w->problem();
        CycleService cycle(*w, 100);
        cycle.service.runCycle();

        EXPECT_EQ(w->markersLeft(), 0);
        EXPECT_EQ(w->errorCopies(), Lines{markerOf(*w, m.phones[2])});
        EXPECT_EQ(countContaining(w->logLines("SQL"), "DB Update Failed"), 1u);
        for (int n = 0; n < 6; ++n) {
            EXPECT_EQ(w->column(m.phones[n], "model"), n == 2 ? "<null>" : m.models[n]) << n;
            EXPECT_EQ(m.updatedLines(*w, n), n == 2 ? 0u : 1u) << n;
        }
        if (postgres(*w)) runAll(*w, {"drop function " + w->table() + "_refuse() cascade"});
    }
}

// A marker whose row is missing, in the middle of a batch: its lines come with the
// batch's commit, and its neighbours are updated as ever.
TEST(EndToEndCommitBatch, AMarkerWithoutItsRowInsideABatchIsSaidAfterTheCommit) {
    std::unique_ptr<World> w = batchWorld("batch-no-row", dbtest::Driver::Sqlite);
    if (!w->usable()) GTEST_SKIP() << w->problem();
    Markers m(*w, 3);
    ASSERT_TRUE(runAll(*w, {"delete from " + w->table() + " where phone = '" + m.phones[1] + "'"}));
    ASSERT_TRUE(w->startServers()) << w->problem();
    CycleService cycle(*w, 100);
    cycle.service.runCycle();

    EXPECT_EQ(w->markersLeft(), 0);
    EXPECT_TRUE(w->errorCopies().empty());
    for (int n = 0; n < 3; ++n) EXPECT_EQ(m.updatedLines(*w, n), 1u) << n;
    EXPECT_EQ(w->logLines("Error"), (Lines{markerOf(*w, m.phones[1]) + " : no row had phone = '" + m.phones[1] +
                                           "' in " + w->table() + ", nothing was updated"}));
    EXPECT_EQ(w->column(m.phones[2], "model"), m.models[2]);
}

// The commit fails: the batch's markers wait in the folder, none is copied to the error
// folder or reported; once commits go through, every row is updated exactly once.
TEST(EndToEndCommitBatch, AFailedCommitLeavesItsMarkersWaiting) {
    for (dbtest::Driver driver : kDrivers) {
        std::unique_ptr<World> w = batchWorld("batch-commit", driver);
        if (!w->usable()) GTEST_SKIP() << w->problem();
        SCOPED_TRACE(w->dataSource().label);
        Markers m(*w, 4);
        ASSERT_TRUE(runAll(*w, gatedCommits(*w)));
        ASSERT_TRUE(w->startServers()) << w->problem();
        CycleService cycle(*w, 100);
        cycle.service.runCycle();

        Lines sql = w->logLines("SQL");
        EXPECT_EQ(countContaining(sql, "DB commit failed (SQLSTATE "), 1u);
        EXPECT_EQ(countContaining(sql, "DB Update"), 0u);
        EXPECT_EQ(w->markersLeft(), 4);
        EXPECT_TRUE(w->errorCopies().empty());
        for (int n = 0; n < 4; ++n) EXPECT_EQ(w->column(m.phones[n], "model"), "<null>") << n;

        ASSERT_TRUE(runAll(*w, {"insert into " + w->table() + "_gate values (1)"}));
        EXPECT_TRUE(w->waitFor([&] {
            cycle.service.runCycle();
            return w->markersLeft() == 0;
        }, 30000));
        EXPECT_TRUE(w->errorCopies().empty());
        for (int n = 0; n < 4; ++n) {
            EXPECT_EQ(w->column(m.phones[n], "model"), m.models[n]) << n;
            EXPECT_EQ(m.updatedLines(*w, n), 1u) << n;
        }
        if (postgres(*w)) runAll(*w, {"drop function " + w->table() + "_gating() cascade"});
        runAll(*w, dropGates(*w));
    }
}

// The service is killed while its batch is open (its commit held up by the database):
// nothing of the batch is in the table and every marker is still in the folder; the next
// start updates each row.
TEST(EndToEndCommitBatch, AKillWhileABatchIsOpenLosesNothing) {
    for (dbtest::Driver driver : kDrivers) {
        std::unique_ptr<World> w = batchWorld("batch-kill", driver);
        if (!w->usable()) GTEST_SKIP() << w->problem();
        SCOPED_TRACE(w->dataSource().label);
        const int kMarkers = 8;
        Markers m(*w, kMarkers);
        ASSERT_TRUE(w->startServers()) << w->problem();
        dbtest::RawConnection holder(w->dataSource(), w->dataSourceName());
        ASSERT_TRUE(holder.isOpen()) << holder.openError();
        // PostgreSQL: each commit takes a lock the test holds. SQLite: the test's open read
        // keeps the commit from its exclusive lock; the journal shows the open batch.
        const std::string lock = std::to_string(734000 + platform::currentProcessId() % 10000);
        std::function<bool()> batchOpen;
        if (postgres(*w)) {
            const std::string t = w->table();
            ASSERT_TRUE(runAll(*w, {"create function " + t + "_hold() returns trigger language plpgsql as "
                                    "$$ begin perform pg_advisory_xact_lock(" + lock + "); return null; end $$",
                                    "create constraint trigger " + t + "_hold after update on " + t +
                                        " deferrable initially deferred for each row execute function " + t +
                                        "_hold()"}));
            holder.firstValue("select pg_advisory_lock(" + lock + ")");
            ASSERT_EQ(holder.firstValue("select count(*) from pg_locks where locktype = 'advisory' and granted and "
                                        "objid = " + lock),
                      "1");
            batchOpen = [&] {
                return holder.firstValue("select count(*) from pg_locks where locktype = 'advisory' and not granted and "
                                         "objid = " + lock) != "0";
            };
        } else {
            ASSERT_TRUE(holder.holdRead("select count(*) from " + w->table()));
            batchOpen = [&] { return platform::fileExists(dbtest::batchSqliteFile() + "-journal"); };
        }
        platform::fixture::setRegDword(kUAProfile, "Commit Batch", 100);
        ASSERT_TRUE(w->startService());
        ASSERT_TRUE(w->waitFor(batchOpen, 30000));
        e2e::sleepMs(500);  // the rest of the batch joins it; its commit is due and held up
        w->stopService();

        if (postgres(*w)) {
            // What the database makes of a client gone mid-commit: the transaction ends undone.
            holder.firstValue("select count(pg_terminate_backend(pid)) from pg_locks where locktype = 'advisory' "
                              "and not granted and objid = " + lock);
        } else {
            holder.release();
        }
        EXPECT_EQ(w->markersLeft(), kMarkers);
        EXPECT_EQ(countContaining(w->logLines("SQL"), "DB Updated..."), 0u);
        for (int n = 0; n < kMarkers; ++n) EXPECT_EQ(w->column(m.phones[n], "model"), "<null>") << n;
        if (postgres(*w)) holder.firstValue("select pg_advisory_unlock(" + lock + ")");

        ASSERT_TRUE(w->startService());
        EXPECT_TRUE(w->waitFor([&] { return w->markersLeft() == 0; }, 30000));
        w->stopService();
        EXPECT_TRUE(w->errorCopies().empty());
        for (int n = 0; n < kMarkers; ++n) {
            EXPECT_EQ(w->column(m.phones[n], "model"), m.models[n]) << n;
            EXPECT_EQ(m.updatedLines(*w, n), 1u) << n;
        }
        if (postgres(*w)) runAll(*w, {"drop function " + w->table() + "_hold() cascade"});
    }
}

// Commit Batch 1 (the default) makes the calls it always made: one commit per update and
// the driver's auto-commit left alone. Above 1 the driver's auto-commit goes off once
// and the updates share their commits.
TEST(EndToEndCommitBatch, CommitBatchOneCommitsEachUpdateAloneAndMoreShareCommits) {
    for (dbtest::Driver driver : kDrivers) {
        for (uint32_t batch : {1u, 100u}) {
            std::unique_ptr<World> w = batchWorld("batch-calls-" + std::to_string(batch), driver);
            if (!w->usable()) GTEST_SKIP() << w->problem();
            SCOPED_TRACE(w->dataSource().label + ", Commit Batch " + std::to_string(batch));
            const int kMarkers = 12;
            Markers m(*w, kMarkers);
            ASSERT_TRUE(w->startServers()) << w->problem();
            CycleService cycle(*w, batch);
            size_t mark = dbtest::Trace::mark();
            cycle.service.runCycle();
            size_t commits = 0, autoCommitSet = 0;
            for (const dbtest::TraceCall& call : dbtest::Trace::callsSince(mark)) {
                commits += call.function == "SQLEndTran";
                autoCommitSet += call.function == "SQLSetConnectAttr" && call.arguments.find("SQL_ATTR_AUTOCOMMIT") != std::string::npos;
            }
            for (int n = 0; n < kMarkers; ++n) EXPECT_EQ(w->column(m.phones[n], "model"), m.models[n]) << n;
            EXPECT_EQ(w->markersLeft(), 0);
            if (batch == 1) {
                EXPECT_EQ(commits, static_cast<size_t>(kMarkers));
                EXPECT_EQ(autoCommitSet, 0u);
            } else {
                // 12 markers on loopback take well under the batch time: few commits.
                EXPECT_LT(commits, static_cast<size_t>(kMarkers));
                EXPECT_EQ(autoCommitSet, 1u);
            }
        }
    }
}
