// bench_floor: the bare steps of one polling cycle, as the floor the service's own cost
// is measured against. For every marker file in the folder: take the name apart, one
// HTTP/1.0 exchange with the mapping server for the MDN, one with the profile server for
// the model (the very requests the service sends, Digest header included), one update
// committed on its own, one log line, and the file's deletion.
//
// What it leaves out, on purpose, is what the service does beyond those steps: no time
// budget (blocking connect and receives, no waits), no XML parser (the model is found
// by a text search), the update prepared once per statement shape and executed with
// bound values, and one log file kept open for the whole cycle.
//
// The database goes through the same driver manager and driver as the service's: the
// service must use ODBC, so their per-statement cost belongs to the floor too. The
// driver's defaults (synchronous=NORMAL, journal_mode=DELETE) and auto-commit give one
// commit per update, as in the service.
//
// Usage: bench_floor FOLDER LOG_FILE DSN HOST ACCOUNT PASSWORD
// Exit code 0 when every marker was updated; 1 otherwise (the failures on stderr); 2 bad
// command line, database or log file.
//
// bench_floor --idle FOLDER PERIOD_MS: the floor of an idle service, a pause and a
// listing of the folder, over and over until it is ended.
#include "platform/clock.h"
#include "platform/files.h"
#include "platform/odbc.h"
#include "platform/sockets.h"
#include "profile_client/client_config.h"
#include "profile_client/request_text.h"
#include "sync/marker_name.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

const unsigned short kMappingPort = 84;
const unsigned short kProfilePort = 85;
const int kAnswerSize = 24 * 1024;

struct Answer {
    char bytes[kAnswerSize];
    int size = 0;
    const char* body = nullptr;
};

// One exchange: connect, send the request, read the header and the announced body.
bool exchange(uint32_t address, unsigned short port, const char* request, Answer& answer) {
    platform::Socket s = platform::tcpSocket();
    if (s == platform::kInvalidSocket) return false;
    bool ok = platform::connectTo(s, address, port) == 0;
    int length = static_cast<int>(std::strlen(request));
    ok = ok && platform::sendBytes(s, request, length) == length;
    answer.size = 0;
    answer.body = nullptr;
    long announced = -1;
    while (ok && (!answer.body || answer.bytes + answer.size < answer.body + announced)) {
        int got = platform::recvBytes(s, answer.bytes + answer.size, kAnswerSize - 1 - answer.size);
        if (got <= 0) break;
        answer.size += got;
        answer.bytes[answer.size] = '\0';
        const char* end = answer.body ? nullptr : std::strstr(answer.bytes, "\r\n\r\n");
        if (!end) continue;
        answer.body = end + 4;
        const char* field = std::strstr(answer.bytes, "Content-Length: ");
        announced = field ? std::strtol(field + 16, nullptr, 10) : 0;
    }
    platform::closeSocket(s);
    return ok && answer.body && std::strstr(answer.bytes, "200 OK") &&
           answer.bytes + answer.size >= answer.body + announced;
}

// The text between `before` and the next `until` in the answer's body.
std::string between(const Answer& answer, const char* before, char until) {
    const char* begin = answer.body ? std::strstr(answer.body, before) : nullptr;
    if (!begin) return std::string();
    begin += std::strlen(before);
    const char* end = std::strchr(begin, until);
    return end ? std::string(begin, end) : std::string();
}

struct Setup {
    std::string folder;
    uint32_t address = 0;
    const char* account = "";
    const char* password = "";
};

std::string query(const Setup& setup, unsigned short port, const std::string& uri, const char* before, char until) {
    char request[kRequestTextSize];
    static Answer answer;
    if (compose_request(setup.account, setup.password, uri.c_str(), request) != 0) return std::string();
    if (!exchange(setup.address, port, request, answer)) return std::string();
    return between(answer, before, until);
}

// The update of one statement shape, prepared once and executed with bound values.
class Update {
public:
    explicit Update(SQLHDBC connection) : connection_(connection) {}
    ~Update() { release(); }

    bool run(const MarkerName& name, const std::string& mdn, const std::string& model) {
        std::string text = "update " + name.table + " set " + name.mdnColumn + "=?, " + name.modelColumn +
                           "=? where " + name.keyColumn + " = ?";
        if (text != shape_ && !prepare(text)) return false;
        bind(1, mdn);
        bind(2, model);
        bind(3, name.min);
        SQLRETURN rc = SQLExecute(statement_);
        return rc == SQL_SUCCESS || rc == SQL_SUCCESS_WITH_INFO || rc == SQL_NO_DATA;
    }

private:
    bool prepare(const std::string& text) {
        release();
        if (SQLAllocHandle(SQL_HANDLE_STMT, connection_, &statement_) != SQL_SUCCESS) return false;
        shape_ = text;
        SQLRETURN rc = SQLPrepare(statement_, reinterpret_cast<SQLCHAR*>(&shape_[0]), SQL_NTS);
        return rc == SQL_SUCCESS || rc == SQL_SUCCESS_WITH_INFO;
    }
    void bind(SQLUSMALLINT position, const std::string& value) {
        SQLBindParameter(statement_, position, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, value.size(), 0,
                         const_cast<char*>(value.c_str()), 0, nullptr);
    }
    void release() {
        if (statement_) SQLFreeHandle(SQL_HANDLE_STMT, statement_);
        statement_ = SQL_NULL_HSTMT;
        shape_.clear();
    }

    SQLHDBC connection_;
    SQLHSTMT statement_ = SQL_NULL_HSTMT;
    std::string shape_;
};

void logLine(platform::AppendFile& log, const std::string& message) {
    platform::LocalTime t = platform::localNow();
    char line[512];
    int length = std::snprintf(line, sizeof line, "%4d-%02d-%02d %02d:%02d:%02d >> %s\r\n", t.year, t.month, t.day,
                               t.hour, t.minute, t.second, message.c_str());
    if (length > 0) log.write(line, static_cast<size_t>(length) < sizeof line ? length : sizeof line - 1);
}

// All steps of one marker; false (reported) when one of them failed.
bool processMarker(const Setup& setup, const std::string& fileName, Update& update, platform::AppendFile& log) {
    MarkerName name;
    std::string title = fileName.substr(0, fileName.rfind('.'));
    if (!parseMarkerTitle(title, name)) return false;
    std::string number = normalizeMin(name.min);
    std::string mdn = query(setup, kMappingPort, "/Info/SearchMappingInfo.jsp?min=" + number, "name=\"mdn\" value=\"", '"');
    if (mdn.empty()) return false;
    std::string model = query(setup, kProfilePort, "/CPI/getUAProfileInfo.jsp?mdn=" + mdn, "Model>", '<');
    if (model.empty() || !update.run(name, mdn, model)) return false;
    logLine(log, number + " : DB Updated... " + mdn + ", " + model);
    return true;
}

int fail(const char* why) {
    std::fprintf(stderr, "bench_floor: %s\n", why);
    return 2;
}

int cycle(const Setup& setup, SQLHDBC connection, platform::AppendFile& log) {
    Update update(connection);
    int failed = 0;
    for (const platform::FolderEntry& entry : platform::listFolder(setup.folder, "*.msg")) {
        if (entry.isDirectory) continue;
        if (!processMarker(setup, entry.name, update, log)) {
            std::fprintf(stderr, "bench_floor: %s failed\n", entry.name.c_str());
            ++failed;
        }
        platform::deleteFile(setup.folder + "/" + entry.name);
    }
    return failed == 0 ? 0 : 1;
}

int idle(const char* folder, uint32_t periodMs) {
    for (;;) {
        platform::sleepMs(periodMs);
        platform::listFolder(folder, "*.msg");
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 4 && std::strcmp(argv[1], "--idle") == 0) return idle(argv[2], std::strtoul(argv[3], nullptr, 10));
    if (argc != 7) return fail("usage: bench_floor FOLDER LOG_FILE DSN HOST ACCOUNT PASSWORD");
    Setup setup;
    setup.folder = argv[1];
    setup.account = argv[5];
    setup.password = argv[6];
    client_set_servers(argv[4], argv[4]);
    if (!platform::resolveHostIPv4(argv[4], &setup.address)) return fail("unknown host");
    platform::AppendFile log(argv[2]);
    if (!log.isOpen()) return fail("cannot open the log file");

    SQLHENV environment = SQL_NULL_HENV;
    SQLHDBC connection = SQL_NULL_HDBC;
    SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &environment);
    SQLSetEnvAttr(environment, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
    SQLAllocHandle(SQL_HANDLE_DBC, environment, &connection);
    SQLRETURN rc = SQLConnect(connection, reinterpret_cast<SQLCHAR*>(argv[3]), SQL_NTS, nullptr, 0, nullptr, 0);
    if (rc != SQL_SUCCESS && rc != SQL_SUCCESS_WITH_INFO) return fail("cannot connect to the data source");
    int result = cycle(setup, connection, log);
    SQLDisconnect(connection);
    SQLFreeHandle(SQL_HANDLE_DBC, connection);
    SQLFreeHandle(SQL_HANDLE_ENV, environment);
    return result;
}
