#include "profile_client/http_exchange.h"

#include "platform/clock.h"
#include "platform/sockets.h"
#include "profile_client/client_log.h"
#include "profile_client/http_answer.h"

#include <climits>
#include <cstdint>
#include <cstring>

const int request_timeout = 5;

namespace {

const int kHeaderSize = 512;
const int kHeaderRoom = 500;  // so the header buffer always stays a terminated text

// Log texts (EUC-KR).
// "request_proc:: 서버정보 요청 error.\n"
const char kLookupError[] = "request_proc:: \xbc\xad\xb9\xf6\xc1\xa4\xba\xb8 \xbf\xe4\xc3\xbb error.\n";
// "request_proc:: 서버정보 요청 timeout error.\n"
const char kLookupTimeout[] = "request_proc:: \xbc\xad\xb9\xf6\xc1\xa4\xba\xb8 \xbf\xe4\xc3\xbb timeout error.\n";
// "request_proc:: socket 생성 error.\n"
const char kSocketError[] = "request_proc:: socket \xbb\xfd\xbc\xba error.\n";
// "request_proc:: connect 하기전 timeout 남은 시간 (%d.%d).\n"
const char kConnectRemaining[] =
    "request_proc:: connect \xc7\xcf\xb1\xe2\xc0\xfc timeout \xb3\xb2\xc0\xba \xbd\xc3\xb0\xa3 (%d.%d).\n";
const char kConnectTimeout[] = "request_proc:: connect timeout error.\n";
const char kConnectError[] = "request_proc:: connect error.\n";
// "request_proc:: 요청 전송 error.\n"
const char kSendError[] = "request_proc:: \xbf\xe4\xc3\xbb \xc0\xfc\xbc\xdb error.\n";
// "request_proc:: 요청 전송 완료.\n"
const char kSendDone[] = "request_proc:: \xbf\xe4\xc3\xbb \xc0\xfc\xbc\xdb \xbf\xcf\xb7\xe1.\n";
// "request_proc:: 요청 데이터 [%s]\n"
const char kSendDump[] = "request_proc:: \xbf\xe4\xc3\xbb \xb5\xa5\xc0\xcc\xc5\xcd [%s]\n";
// "request_proc:: 헤더 수신 중 timeout error. read data len=(%d)\n"
const char kHeaderTimeout[] =
    "request_proc:: \xc7\xec\xb4\xf5 \xbc\xf6\xbd\xc5 \xc1\xdf timeout error. read data len=(%d)\n";
// "request_proc:: 헤더 수신 중 timeout 남은 시간(%d.%d).\n"
const char kHeaderRemaining[] =
    "request_proc:: \xc7\xec\xb4\xf5 \xbc\xf6\xbd\xc5 \xc1\xdf timeout \xb3\xb2\xc0\xba \xbd\xc3\xb0\xa3(%d.%d).\n";
// "request_proc:: 응답 헤더 수신 error. rtn(%d).\n"
const char kHeaderReceiveError[] = "request_proc:: \xc0\xc0\xb4\xe4 \xc7\xec\xb4\xf5 \xbc\xf6\xbd\xc5 error. rtn(%d).\n";
// "request_proc:: 에러 결과 헤더 수신.(%s).\n"
const char kErrorAnswer[] = "request_proc:: \xbf\xa1\xb7\xaf \xb0\xe1\xb0\xfa \xc7\xec\xb4\xf5 \xbc\xf6\xbd\xc5.(%s).\n";
const char kMethodDump[] = "request_proc:: method=[%s]\n";
const char kCodeDump[] = "request_proc:: return code=[%s]\n";
const char kMessageDump[] = "request_proc:: code message=[%s]\n";
// "request_proc:: 헤더부에 데이터부 길이 error.(%s)\n"
const char kNoLength[] =
    "request_proc:: \xc7\xec\xb4\xf5\xba\xce\xbf\xa1 \xb5\xa5\xc0\xcc\xc5\xcd\xba\xce \xb1\xe6\xc0\xcc error.(%s)\n";
// "request_proc:: 응답 헤더부 수신 완료. 데이터부 길이=(%d)\n"
const char kHeaderDone[] =
    "request_proc:: \xc0\xc0\xb4\xe4 \xc7\xec\xb4\xf5\xba\xce \xbc\xf6\xbd\xc5 \xbf\xcf\xb7\xe1. "
    "\xb5\xa5\xc0\xcc\xc5\xcd\xba\xce \xb1\xe6\xc0\xcc=(%d)\n";
// "request_proc:: 데이터부 길이가 버퍼보다 큽니다. len=(%d) size=(%lu)\n"
const char kTooLong[] =
    "request_proc:: \xb5\xa5\xc0\xcc\xc5\xcd\xba\xce \xb1\xe6\xc0\xcc\xb0\xa1 \xb9\xf6\xc6\xdb\xba\xb8\xb4\xd9 "
    "\xc5\xae\xb4\xcf\xb4\xd9. len=(%d) size=(%lu)\n";
// "request_proc:: 헤더부 [%s]\n"
const char kHeaderDump[] = "request_proc:: \xc7\xec\xb4\xf5\xba\xce [%s]\n";
// "request_proc:: 데이터 수신 중 timeout error. read data len=(%d)\n"
const char kBodyTimeout[] =
    "request_proc:: \xb5\xa5\xc0\xcc\xc5\xcd \xbc\xf6\xbd\xc5 \xc1\xdf timeout error. read data len=(%d)\n";
// "request_proc:: 데이터 수신 중 timeout 남은 시간 (%d.%d).\n"
const char kBodyRemaining[] =
    "request_proc:: \xb5\xa5\xc0\xcc\xc5\xcd \xbc\xf6\xbd\xc5 \xc1\xdf timeout \xb3\xb2\xc0\xba \xbd\xc3\xb0\xa3 (%d.%d).\n";
// "request_proc:: 응답 데이터 수신 error. rtn=(%d).\n"
const char kBodyReceiveError[] = "request_proc:: \xc0\xc0\xb4\xe4 \xb5\xa5\xc0\xcc\xc5\xcd \xbc\xf6\xbd\xc5 error. rtn=(%d).\n";
// "request_proc:: 응답 데이터부 수신 완료.\n"
const char kBodyDone[] = "request_proc:: \xc0\xc0\xb4\xe4 \xb5\xa5\xc0\xcc\xc5\xcd\xba\xce \xbc\xf6\xbd\xc5 \xbf\xcf\xb7\xe1.\n";
// "request_proc:: 데이터부 [%s]\n"
const char kBodyDump[] = "request_proc:: \xb5\xa5\xc0\xcc\xc5\xcd\xba\xce [%s]\n";

// The one budget of an exchange on the wrapping millisecond tick.
class Budget {
public:
    Budget() : start_(platform::tickMs()) {}
    bool spent() const { return elapsed() >= kTotal; }
    // What is left, as whole seconds and microseconds (both negative once overdrawn,
    // which makes the following wait fail at once).
    void remaining(long& seconds, long& microseconds) const {
        int64_t left = kTotal - elapsed();
        seconds = static_cast<long>(left / 1000);
        microseconds = static_cast<long>((left % 1000) * 1000);
    }

private:
    static constexpr int64_t kTotal = int64_t(request_timeout) * 1000;
    int64_t elapsed() const { return static_cast<uint32_t>(platform::tickMs() - start_); }
    uint32_t start_;
};

// Waits for readability for what is left of the budget; logs the remainder at level 2.
platform::WaitResult waitReadable(const Budget& budget, platform::Socket s, const char* remainingText) {
    long seconds, microseconds;
    budget.remaining(seconds, microseconds);
    client_log(2, remainingText, static_cast<int>(seconds), static_cast<int>(microseconds));
    return platform::waitSocket(s, true, false, seconds, microseconds);
}

class SocketGuard {
public:
    explicit SocketGuard(platform::Socket s) : socket_(s) {}
    ~SocketGuard() { platform::closeSocket(socket_); }
    SocketGuard(const SocketGuard&) = delete;
    SocketGuard& operator=(const SocketGuard&) = delete;

private:
    platform::Socket socket_;
};

int connectWithin(const Budget& budget, platform::Socket s, uint32_t address, unsigned short port) {
    platform::setNonBlocking(s, true);
    long seconds, microseconds;
    budget.remaining(seconds, microseconds);
    client_log(2, kConnectRemaining, static_cast<int>(seconds), static_cast<int>(microseconds));
    // A connect can fail at once (no wait then), or later: the wait sees the socket
    // failed (Windows) or readable (elsewhere), and its error tells.
    if (platform::connectTo(s, address, port) != 0 && !platform::connectUnderWay()) {
        client_log(1, kConnectError);
        return -12;
    }
    platform::WaitResult ready = platform::waitSocket(s, true, true, seconds, microseconds);
    if (ready.ready <= 0) {
        client_log(1, kConnectTimeout);
        return -14;
    }
    if (ready.failed || ready.readable || platform::pendingSocketError(s) != 0) {
        client_log(1, kConnectError);
        return -12;
    }
    platform::setNonBlocking(s, false);
    return 0;
}

int sendRequest(platform::Socket s, const char* request) {
    size_t length = std::strlen(request);
    if (length > static_cast<size_t>(INT_MAX) ||
        platform::sendBytes(s, request, static_cast<int>(length)) != static_cast<int>(length)) {
        client_log(1, kSendError);
        return -15;
    }
    client_log(2, kSendDone);
    client_log(3, kSendDump, request);
    return 0;
}

// The answer's bytes from the exchange's socket, within what is left of its budget.
class SocketSource : public AnswerSource {
public:
    SocketSource(const Budget& budget, platform::Socket s) : budget_(budget), socket_(s) {}
    bool waitReadable(const char* remainingText) override {
        return !budget_.spent() && ::waitReadable(budget_, socket_, remainingText).ready > 0;
    }
    int receive(char* into, int room) override { return platform::recvBytes(socket_, into, room); }

private:
    const Budget& budget_;
    platform::Socket socket_;
};

// Receives until the empty line has arrived; `header` ends up a terminated text.
int receiveHeader(AnswerSource& source, char* header, int& received) {
    std::memset(header, 0, kHeaderSize);
    received = 0;
    while (!std::strstr(header, "\r\n\r\n")) {
        if (!source.waitReadable(kHeaderRemaining)) {
            client_log(1, kHeaderTimeout, received);
            return -17;
        }
        // A full header without its empty line leaves no room: the receive asks for
        // nothing and gets 0, which ends the exchange below.
        int room = kHeaderRoom - received;
        int count = room > 0 ? source.receive(header + received, room) : 0;
        if (count <= 0) {
            client_log(1, kHeaderReceiveError, count);
            return -16;
        }
        received += count;
    }
    return 0;
}

// Like strtok with the position kept by the caller: the next token, terminated in place.
char* nextToken(char*& cursor, const char* delimiters) {
    cursor += std::strspn(cursor, delimiters);
    if (*cursor == '\0') return nullptr;
    char* token = cursor;
    cursor += std::strcspn(cursor, delimiters);
    if (*cursor != '\0') *cursor++ = '\0';
    return token;
}

// The status number of an answer without "200 OK". Anything that is not a positive
// number gives 1, so such an answer never reads as success.
int statusNumber(const char* code) {
    if (*code < '0' || *code > '9') return 1;
    long long value = 0;
    for (; *code >= '0' && *code <= '9' && value <= INT_MAX; ++code) value = value * 10 + (*code - '0');
    if (value > INT_MAX) return INT_MAX;
    return value > 0 ? static_cast<int>(value) : 1;
}

// Takes the status line apart (in place) and gives the result for an error answer.
int errorAnswerResult(char* header) {
    char* cursor = header;
    const char* method = nextToken(cursor, "\r\n\t ");
    if (!method) return 1;
    client_log(3, kMethodDump, method);
    const char* code = nextToken(cursor, "\r\n\t ");
    if (!code) return 1;
    client_log(3, kCodeDump, code);
    if (const char* message = nextToken(cursor, "\r\n")) client_log(3, kMessageDump, message);
    return statusNumber(code);
}

// First occurrence of `name` that lies wholly before `end`.
const char* findBefore(const char* text, const char* end, const char* name) {
    const char* found = std::strstr(text, name);
    return found && found + std::strlen(name) <= end ? found : nullptr;
}

// The announced body length, read from the header lines alone: after the name, blanks
// and the colon are skipped on that line, then the digits are read. -1 when there is
// no such header or no number on its line.
int announcedLength(const char* header, const char* headerEnd) {
    const char* name = "Content-length";
    const char* found = findBefore(header, headerEnd, name);
    if (!found) found = findBefore(header, headerEnd, name = "Content-Length");
    if (!found) return -1;
    const char* p = found + std::strlen(name);
    while (p < headerEnd && (*p == ' ' || *p == '\t' || *p == ':')) ++p;
    if (p >= headerEnd || *p < '0' || *p > '9') return -1;
    long long value = 0;
    for (; p < headerEnd && *p >= '0' && *p <= '9' && value <= INT_MAX; ++p) value = value * 10 + (*p - '0');
    return value > INT_MAX ? INT_MAX : static_cast<int>(value);
}

// Moves the body bytes that came with the header to the body buffer (as many as it
// holds) and clears them from the header. Returns how many came.
int takeEarlyBody(char* header, int received, const char* headerEnd, char* body, size_t bodyCapacity) {
    int offset = static_cast<int>(headerEnd - header) + 4;
    int early = received - offset;
    size_t kept = static_cast<size_t>(early) < bodyCapacity ? static_cast<size_t>(early) : bodyCapacity - 1;
    if (early > 0) {
        std::memcpy(body, header + offset, kept);
        std::memset(header + offset, 0, static_cast<size_t>(early));
    }
    body[early > 0 ? kept : 0] = '\0';
    return early;
}

int receiveBody(AnswerSource& source, char* body, int got, int length) {
    while (got < length) {
        if (!source.waitReadable(kBodyRemaining)) {
            client_log(1, kBodyTimeout, got);
            return -17;
        }
        int count = source.receive(body + got, length - got);
        if (count <= 0) {
            client_log(1, kBodyReceiveError, count);
            return -16;
        }
        got += count;
        body[got] = '\0';
    }
    return 0;
}

// Everything after the header has arrived: checks the status, the length and the room,
// then reads the rest of the body.
int readAnswer(AnswerSource& source, char* header, int received, char* body, size_t bodyCapacity) {
    if (!std::strstr(header, "200 OK")) {
        client_log(1, kErrorAnswer, header);
        return errorAnswerResult(header);
    }
    const char* headerEnd = std::strstr(header, "\r\n\r\n");
    int length = announcedLength(header, headerEnd);
    if (length < 0) {
        client_log(1, kNoLength, header);
        return -18;
    }
    client_log(2, kHeaderDone, length);
    if (static_cast<size_t>(length) >= bodyCapacity) {
        client_log(1, kTooLong, length, static_cast<unsigned long>(bodyCapacity));
        return kAnswerTooLong;
    }
    int got = takeEarlyBody(header, received, headerEnd, body, bodyCapacity);
    client_log(3, kHeaderDump, header);
    return got < length ? receiveBody(source, body, got, length) : 0;
}

}  // namespace

int read_answer(AnswerSource& source, char* body, size_t bodyCapacity) {
    char header[kHeaderSize];
    int received = 0;
    int result = receiveHeader(source, header, received);
    if (result == 0) result = readAnswer(source, header, received, body, bodyCapacity);
    if (result != 0) return result;
    client_log(2, kBodyDone);
    client_log(3, kBodyDump, body);
    trim_left(body);
    trim_right(body);
    return 0;
}

int request_proc(const char* host, unsigned short port, const char* request, char* body, size_t bodyCapacity) {
    Budget budget;
    uint32_t address = 0;
    if (!platform::resolveHostIPv4(host, &address)) {
        client_log(1, kLookupError);
        return -11;
    }
    if (budget.spent()) {
        client_log(1, kLookupTimeout);
        return -13;
    }
    platform::Socket s = platform::tcpSocket();
    if (s == platform::kInvalidSocket) {
        client_log(1, kSocketError);
        return -11;
    }
    SocketGuard guard(s);
    int result = connectWithin(budget, s, address, port);
    if (result == 0) result = sendRequest(s, request);
    if (result != 0) return result;
    SocketSource source(budget, s);
    return read_answer(source, body, bodyCapacity);
}
