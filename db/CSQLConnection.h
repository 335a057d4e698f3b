// One ODBC connection with one statement at a time, committing after each statement
// unless auto-commit is off (then the caller commits). Failed statements, commits,
// rollbacks and statement handles throw CSQLException*.
#pragma once
#include "db/CSQLException.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

class CSQLConnection {
public:
    CSQLConnection();
    virtual ~CSQLConnection();
    CSQLConnection(const CSQLConnection&) = delete;
    CSQLConnection& operator=(const CSQLConnection&) = delete;

    // True when connected. A failed attempt keeps no handle.
    bool connect(const char* dataSource, const char* user, const char* password);
    // As connect; a failure's SQLSTATE and driver message go to `why` (when given).
    bool connect(const char* dataSource, const char* user, const char* password, std::string* why);
    bool isConnected() const { return connected_; }
    // Why the last connect failed: the first diagnostic record of the connection (or of
    // the environment, when no connection handle was made); empty texts when there was none.
    const CSQLException& connectFailure() const { return connectFailure_; }

    // Off is honoured only by a data source with transactions, and then the driver's own
    // auto-commit is switched off too, so that statements gather in one transaction
    // until commit. On again switches it back (which commits what is open).
    void setAutoCommit(bool on);
    bool isAutoCommit() const { return autoCommit_; }

    // False also when the driver cannot tell (or there is no connection).
    bool isTransactionCapable();

    // True when the statement (and its commit) succeeded; false for an update that
    // touched no row (no commit then). Throws CSQLException* on failure.
    bool execute(const char* sql);

    // As execute, for a text whose '?' markers take `parameters` in order, bound as
    // character data byte for byte: what comes from outside the program stays data.
    // Each text is prepared once and kept, up to kPreparedLimit texts, until
    // disconnect; a statement that fails is given up and prepared afresh next time.
    bool executePrepared(const char* sql, const std::vector<std::string>& parameters);
    static constexpr size_t kPreparedLimit = 16;
    size_t preparedCount() const { return prepared_.size(); }

    // Ends the open transaction; throw CSQLException* (the connection's diagnostic) on failure.
    void commit();
    void rollback();

    // False, without any ODBC call, when not connected.
    bool disconnect();

    // For inspection: the latest recorded ODBC return code and the handles held.
    int16_t lastReturnCode() const { return lastReturn_; }
    const void* environmentHandle() const { return environment_; }
    const void* connectionHandle() const { return connection_; }
    const void* statementHandle() const { return statement_; }

private:
    bool allocateAndConnect(const char* dataSource, const char* user, const char* password);
    void releaseHandles();
    void freeStatement();
    [[noreturn]] void throwError(int16_t handleType);
    void* preparedStatement(const char* sql);
    void commitOrThrow();
    void endTransaction(int16_t completion);
    void releasePrepared();

    struct Prepared {
        std::string sql;
        void* statement;
    };

    int16_t lastReturn_ = 0;
    void* environment_ = nullptr;
    void* connection_ = nullptr;
    void* statement_ = nullptr;
    bool connected_ = false;
    bool autoCommit_ = true;
    bool driverAutoCommitOff_ = false;  // SQL_ATTR_AUTOCOMMIT was set off on this connection
    std::vector<Prepared> prepared_;  // the most recently used last
    CSQLException connectFailure_;
};
