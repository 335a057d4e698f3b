#include "db/CSQLConnection.h"

#include "db/CSQLException.h"
#include "platform/odbc.h"

#include <algorithm>
#include <cstring>
#include <memory>

namespace {

bool succeeded(SQLRETURN rc) { return rc == SQL_SUCCESS || rc == SQL_SUCCESS_WITH_INFO; }

// The message buffer handed to SQLGetDiagRec: 511 bytes including the terminator.
constexpr SQLSMALLINT kMessageBufferLength = 511;
constexpr size_t kMessageLimit = kMessageBufferLength - 1;
constexpr SQLULEN kLoginTimeoutSeconds = 7;

// The first diagnostic record of a handle, cut to what the buffers hold.
CSQLException* diagnosticOf(SQLSMALLINT handleType, SQLHANDLE handle) {
    SQLCHAR state[SQL_SQLSTATE_SIZE + 1] = {0};
    SQLINTEGER nativeError = 0;
    // One spare byte: a driver that writes its terminator one byte late stays inside.
    SQLCHAR message[kMessageBufferLength + 1] = {0};
    SQLSMALLINT textLength = 0;
    SQLRETURN rc = SQLGetDiagRec(handleType, handle, 1, state, &nativeError, message,
                                 kMessageBufferLength, &textLength);

    CSQLException* error = new CSQLException();
    if (!succeeded(rc)) return error;  // no record: empty texts, native error 0
    const char* stateText = reinterpret_cast<const char*>(state);
    const char* messageText = reinterpret_cast<const char*>(message);
    size_t messageLength = std::min<size_t>(std::max<SQLSMALLINT>(textLength, 0),
                                            strnlen(messageText, kMessageLimit));
    error->nativeError = static_cast<int16_t>(static_cast<uint16_t>(nativeError & 0xFFFF));
    error->message.assign(messageText, messageLength);
    error->state.assign(stateText, strnlen(stateText, SQL_SQLSTATE_SIZE));
    return error;
}

// Binds every parameter as input character data of its own length: no terminator is
// looked for and no byte is converted. `lengths` must outlive the execution.
SQLRETURN bindTexts(SQLHSTMT statement, const std::vector<std::string>& parameters, std::vector<SQLLEN>& lengths) {
    lengths.assign(parameters.size(), 0);
    for (size_t i = 0; i < parameters.size(); ++i) {
        const std::string& text = parameters[i];
        lengths[i] = static_cast<SQLLEN>(text.size());
        SQLRETURN rc = SQLBindParameter(statement, static_cast<SQLUSMALLINT>(i + 1), SQL_PARAM_INPUT, SQL_C_CHAR,
                                        SQL_VARCHAR, std::max<SQLULEN>(text.size(), 1), 0,
                                        const_cast<char*>(text.data()), lengths[i], &lengths[i]);
        if (!succeeded(rc)) return rc;
    }
    return SQL_SUCCESS;
}

}  // namespace

CSQLConnection::CSQLConnection() = default;

CSQLConnection::~CSQLConnection() { disconnect(); }

bool CSQLConnection::connect(const char* dataSource, const char* user, const char* password) {
    return connect(dataSource, user, password, nullptr);
}

bool CSQLConnection::connect(const char* dataSource, const char* user, const char* password, std::string* why) {
    // Never lose a live connection: the caller is expected to disconnect first.
    if (connected_) disconnect();
    autoCommit_ = true;
    driverAutoCommitOff_ = false;
    connected_ = false;
    lastReturn_ = 0;
    environment_ = nullptr;
    connection_ = nullptr;
    connectFailure_ = CSQLException();
    if (!allocateAndConnect(dataSource, user, password)) {
        // Read before the handles that hold it are given back.
        SQLSMALLINT type = connection_ ? SQL_HANDLE_DBC : SQL_HANDLE_ENV;
        if (connection_ || environment_) {
            std::unique_ptr<CSQLException> record(diagnosticOf(type, connection_ ? connection_ : environment_));
            connectFailure_ = *record;
        }
        if (why) {
            *why = connectFailure_.state.empty() ? "the driver manager gave no reason"
                                                 : "SQLSTATE " + connectFailure_.state + ": " + connectFailure_.message;
        }
        releaseHandles();
        return false;
    }
    connected_ = true;
    return true;
}

bool CSQLConnection::allocateAndConnect(const char* dataSource, const char* user,
                                        const char* password) {
    SQLHANDLE environment = SQL_NULL_HANDLE;
    lastReturn_ = SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &environment);
    if (!succeeded(lastReturn_)) return false;
    environment_ = environment;

    lastReturn_ = SQLSetEnvAttr(environment_, SQL_ATTR_ODBC_VERSION,
                                reinterpret_cast<SQLPOINTER>(static_cast<SQLULEN>(SQL_OV_ODBC3)), 0);
    if (!succeeded(lastReturn_)) return false;

    SQLHANDLE connection = SQL_NULL_HANDLE;
    lastReturn_ = SQLAllocHandle(SQL_HANDLE_DBC, environment_, &connection);
    if (!succeeded(lastReturn_)) return false;
    connection_ = connection;

    lastReturn_ = SQLSetConnectAttr(connection_, SQL_ATTR_LOGIN_TIMEOUT,
                                    reinterpret_cast<SQLPOINTER>(kLoginTimeoutSeconds), 0);
    if (!succeeded(lastReturn_)) return false;

    lastReturn_ = SQLConnect(connection_,
                             reinterpret_cast<SQLCHAR*>(const_cast<char*>(dataSource)), SQL_NTS,
                             reinterpret_cast<SQLCHAR*>(const_cast<char*>(user)), SQL_NTS,
                             reinterpret_cast<SQLCHAR*>(const_cast<char*>(password)), SQL_NTS);
    return succeeded(lastReturn_);
}

// After a failed connect: give back what was allocated, connection first.
void CSQLConnection::releaseHandles() {
    if (connection_) SQLFreeHandle(SQL_HANDLE_DBC, connection_);
    connection_ = nullptr;
    if (environment_) SQLFreeHandle(SQL_HANDLE_ENV, environment_);
    environment_ = nullptr;
}

void CSQLConnection::setAutoCommit(bool on) {
    autoCommit_ = on;
    // A data source without transactions always gets its commit after each statement.
    if (!autoCommit_ && !isTransactionCapable()) autoCommit_ = true;
    // The driver's mode is touched only when it must change: a connection that keeps
    // auto-commit on makes exactly the calls it always made.
    if (!connection_ || autoCommit_ != driverAutoCommitOff_) return;
    SQLULEN mode = autoCommit_ ? SQL_AUTOCOMMIT_ON : SQL_AUTOCOMMIT_OFF;
    SQLRETURN rc = SQLSetConnectAttr(connection_, SQL_ATTR_AUTOCOMMIT, reinterpret_cast<SQLPOINTER>(mode), 0);
    if (succeeded(rc)) driverAutoCommitOff_ = !autoCommit_;
    // A driver that refuses to gather statements commits each one itself: so do we.
    else if (!autoCommit_) autoCommit_ = true;
}

void CSQLConnection::commit() { endTransaction(SQL_COMMIT); }

void CSQLConnection::rollback() { endTransaction(SQL_ROLLBACK); }

void CSQLConnection::endTransaction(int16_t completion) {
    if (!connection_) {
        lastReturn_ = SQL_INVALID_HANDLE;
        throw new CSQLException();
    }
    lastReturn_ = SQLEndTran(SQL_HANDLE_DBC, connection_, completion);
    if (!succeeded(lastReturn_)) throwError(SQL_HANDLE_DBC);
}

bool CSQLConnection::isTransactionCapable() {
    if (!connection_) return false;
    SQLUSMALLINT capability = SQL_TC_NONE;
    SQLRETURN rc = SQLGetInfo(connection_, SQL_TXN_CAPABLE, &capability, 0, nullptr);
    // A driver that cannot answer is treated as one without transactions, so that
    // every statement still gets its commit.
    if (!succeeded(rc)) return false;
    return capability != SQL_TC_NONE;
}

bool CSQLConnection::execute(const char* sql) {
    if (!connection_) {
        // What the driver manager answers for a missing handle, without asking it.
        lastReturn_ = SQL_INVALID_HANDLE;
        throw new CSQLException();
    }
    SQLHANDLE statement = SQL_NULL_HANDLE;
    lastReturn_ = SQLAllocHandle(SQL_HANDLE_STMT, connection_, &statement);
    if (!succeeded(lastReturn_)) throwError(SQL_HANDLE_DBC);
    statement_ = statement;

    lastReturn_ = SQLExecDirect(statement_, reinterpret_cast<SQLCHAR*>(const_cast<char*>(sql)),
                                SQL_NTS);
    commitOrThrow();
    freeStatement();
    return succeeded(lastReturn_);
}

// After a statement ran: its commit, nothing for an update that touched no row, or the
// exception for its failure.
void CSQLConnection::commitOrThrow() {
    if (succeeded(lastReturn_)) {
        if (autoCommit_) {
            lastReturn_ = SQLEndTran(SQL_HANDLE_DBC, connection_, SQL_COMMIT);
            if (!succeeded(lastReturn_)) throwError(SQL_HANDLE_DBC);
        }
    } else if (lastReturn_ != SQL_NO_DATA) {
        throwError(SQL_HANDLE_STMT);
    }
}

bool CSQLConnection::executePrepared(const char* sql, const std::vector<std::string>& parameters) {
    if (!connection_) {
        lastReturn_ = SQL_INVALID_HANDLE;
        throw new CSQLException();
    }
    statement_ = preparedStatement(sql);
    std::vector<SQLLEN> lengths;
    lastReturn_ = bindTexts(statement_, parameters, lengths);
    if (!succeeded(lastReturn_)) throwError(SQL_HANDLE_STMT);
    lastReturn_ = SQLExecute(statement_);
    commitOrThrow();
    // The statement stays prepared for the next execution; it is only not in use now.
    statement_ = nullptr;
    return succeeded(lastReturn_);
}

// The prepared statement of this text, prepared now when it is not kept yet.
void* CSQLConnection::preparedStatement(const char* sql) {
    for (size_t i = 0; i < prepared_.size(); ++i) {
        if (prepared_[i].sql != sql) continue;
        Prepared found = prepared_[i];
        prepared_.erase(prepared_.begin() + static_cast<std::ptrdiff_t>(i));
        prepared_.push_back(found);
        return found.statement;
    }
    SQLHANDLE statement = SQL_NULL_HANDLE;
    lastReturn_ = SQLAllocHandle(SQL_HANDLE_STMT, connection_, &statement);
    if (!succeeded(lastReturn_)) throwError(SQL_HANDLE_DBC);
    statement_ = statement;
    lastReturn_ = SQLPrepare(statement_, reinterpret_cast<SQLCHAR*>(const_cast<char*>(sql)), SQL_NTS);
    if (!succeeded(lastReturn_)) throwError(SQL_HANDLE_STMT);
    if (prepared_.size() >= kPreparedLimit) {
        SQLFreeHandle(SQL_HANDLE_STMT, prepared_.front().statement);
        prepared_.erase(prepared_.begin());
    }
    prepared_.push_back(Prepared{sql, statement_});
    return statement_;
}

void CSQLConnection::releasePrepared() {
    for (const Prepared& p : prepared_) SQLFreeHandle(SQL_HANDLE_STMT, p.statement);
    prepared_.clear();
}

void CSQLConnection::freeStatement() {
    if (statement_) SQLFreeHandle(SQL_HANDLE_STMT, statement_);
    statement_ = nullptr;
}

void CSQLConnection::throwError(int16_t handleType) {
    void* handle = handleType == SQL_HANDLE_ENV   ? environment_
                   : handleType == SQL_HANDLE_DBC ? connection_
                                                  : statement_;
    CSQLException* error = diagnosticOf(handleType, handle);
    // A prepared statement that failed is given up: the next execution prepares it afresh.
    for (size_t i = 0; i < prepared_.size(); ++i) {
        if (prepared_[i].statement != statement_) continue;
        prepared_.erase(prepared_.begin() + static_cast<std::ptrdiff_t>(i));
        break;
    }
    freeStatement();
    throw error;
}

bool CSQLConnection::disconnect() {
    if (!connected_) return false;
    releasePrepared();
    if (connection_) {
        lastReturn_ = SQLDisconnect(connection_);
        // A connection that refuses to close is left to the driver manager.
        if (succeeded(lastReturn_)) lastReturn_ = SQLFreeHandle(SQL_HANDLE_DBC, connection_);
        connection_ = nullptr;
    }
    if (environment_) {
        lastReturn_ = SQLFreeHandle(SQL_HANDLE_ENV, environment_);
        environment_ = nullptr;
    }
    connected_ = false;
    return true;
}
