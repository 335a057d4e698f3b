// The HTTP/1.0 exchange against the scripted loopback server.
#include "platform/clock.h"
#include "platform/sockets.h"
#include "profile_client/client_config.h"
#include "profile_client/client_log.h"
#include "profile_client/http_exchange.h"
#include "profile_client/request_text.h"
#include "script_server.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

using testsupport::ScriptServer;

namespace {

const char kRequest[] = "GET /CPI/getUAProfileInfo.jsp?mdn=01012345678 HTTP/1.0\r\n\r\n";
const char kSentinel[] = "keep";  // fits every capacity used below
const size_t kBodyCapacity = 256;

// A body buffer with a guard area behind the capacity handed to request_proc.
struct GuardedBody {
    char bytes[kBodyCapacity + 64];
    GuardedBody() {
        std::memset(bytes, '#', sizeof bytes);
        std::memcpy(bytes, kSentinel, sizeof kSentinel);
    }
    // True while nothing at or after `capacity` was written.
    bool guardIntact(size_t capacity) const {
        for (size_t i = capacity; i < sizeof bytes; ++i)
            if (bytes[i] != '#') return false;
        return true;
    }
};

std::string header(const std::string& lengthLine) { return "HTTP/1.0 200 OK\r\n" + lengthLine + "\r\n\r\n"; }

// Runs one exchange against `server` (already scripted) and returns the result.
int exchange(ScriptServer& server, GuardedBody& body, size_t capacity = kBodyCapacity) {
    server.start();
    return request_proc("127.0.0.1", server.port(), kRequest, body.bytes, capacity);
}

uint32_t elapsedSince(uint32_t start) { return platform::tickMs() - start; }

// The call used up its one 5-second budget: not less, and not much more.
::testing::AssertionResult spentTheBudget(uint32_t start) {
    uint32_t elapsed = elapsedSince(start);
    if (elapsed >= 4900u && elapsed < 8000u) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "the call took " << elapsed << " ms";
}

// The log holds `prefix` followed by the time left of the 5-second budget, as seconds
// "." microseconds ")": the clock counts milliseconds, so the microseconds end in 000.
::testing::AssertionResult logsRemainingTime(const std::string& text, const std::string& prefix) {
    size_t at = text.find(prefix);
    if (at == std::string::npos) return ::testing::AssertionFailure() << "no line " << prefix << " in\n" << text;
    size_t start = at + prefix.size();
    std::string figures = text.substr(start, text.find(')', start) - start);
    // 5.0 at the very start; else 4 whole seconds and microseconds of whole milliseconds
    std::string micro = figures.compare(0, 2, "4.") == 0 ? figures.substr(2) : std::string();
    bool milliseconds = micro == "0" || (micro.size() >= 4 && micro.find_first_not_of("0123456789") == std::string::npos &&
                                         micro.compare(micro.size() - 3, 3, "000") == 0);
    if (figures == "5.0" || milliseconds) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "time left written as " << figures;
}

// Turns the client log on (level 3) into a scratch file for one test.
class LoggedExchange {
public:
    explicit LoggedExchange(const char* name) : path_(testsupport::joinPath(testsupport::scratchFolder(name), "client.log")) {
        client_log_configure(3, path_.c_str());
    }
    ~LoggedExchange() { client_log_configure(0, ""); }
    // The log's text without any CR: the log file is written in text mode, which adds
    // a CR before every LF on Windows.
    std::string text() const { return withoutCr(testsupport::readFile(path_)); }
    static std::string withoutCr(std::string text) {
        text.erase(std::remove(text.begin(), text.end(), '\r'), text.end());
        return text;
    }

private:
    std::string path_;
};

}  // namespace

// One answer, sent in pieces with a short pause between them, and what the call gives.
struct AnswerCase {
    const char* name;
    std::vector<std::string> pieces;
    int result;
    std::string body;  // kSentinel where the body buffer must stay untouched
    size_t capacity;
};

void PrintTo(const AnswerCase& c, std::ostream* out) { *out << c.name; }

class HttpAnswer : public ::testing::TestWithParam<AnswerCase> {};

TEST_P(HttpAnswer, GivesResultAndBody) {
    const AnswerCase& c = GetParam();
    ScriptServer server;
    ASSERT_TRUE(server.listening());
    server.readRequest();
    for (size_t i = 0; i < c.pieces.size(); ++i) {
        if (i) server.pause(30);
        server.send(c.pieces[i]);
    }
    GuardedBody body;
    EXPECT_EQ(exchange(server, body, c.capacity), c.result);
    EXPECT_EQ(std::string(body.bytes), c.body);
    EXPECT_TRUE(body.guardIntact(c.capacity));
    EXPECT_EQ(server.requests(), std::vector<std::string>{kRequest});
}

const std::string kLongPad(600, 'p');

INSTANTIATE_TEST_SUITE_P(
    Answers, HttpAnswer,
    ::testing::Values(
        AnswerCase{"BodySplitAcrossReceives",
                   {"HTTP/1.0 200 OK\r\nContent-", "Length: 13\r\n\r\nhel", "lo ", "world\r\n"},
                   0, "hello world", kBodyCapacity},
        AnswerCase{"OtherSpellingOfTheLength", {header("Content-length: 2") + "hi"}, 0, "hi", kBodyCapacity},
        AnswerCase{"LengthRightAfterTheColon", {header("Content-Length:5") + "hello"}, 0, "hello", kBodyCapacity},
        AnswerCase{"LengthOnlyReadOnItsLine", {"HTTP/1.0 200 OK\r\nContent-Length:3\r\nServer: x 99\r\n\r\nabc"},
                   0, "abc", kBodyCapacity},
        AnswerCase{"ZeroLengthEmptyBody", {header("Content-Length: 0")}, 0, "", kBodyCapacity},
        AnswerCase{"SurplusBodyBytesKept", {header("Content-Length: 3") + "abcdef"}, 0, "abcdef", kBodyCapacity},
        AnswerCase{"SurplusCutAtTheCapacity", {header("Content-Length: 3") + "abcdefghijkl"}, 0, "abcdefg", 8},
        AnswerCase{"BodyTrimmed", {header("Content-Length: 18") + "\r\n \t model x \t\r\n\r\n"}, 0, "model x",
                   kBodyCapacity},
        AnswerCase{"WhiteSpaceBodyEmpty", {header("Content-Length: 6") + " \t\r\n  "}, 0, "", kBodyCapacity},
        AnswerCase{"LengthFillsTheBuffer", {header("Content-Length: 7"), "1234567"}, 0, "1234567", 8},
        AnswerCase{"LengthBeyondTheBufferRefused", {header("Content-Length: 8"), "12345678"}, kAnswerTooLong,
                   kSentinel, 8},
        AnswerCase{"NotFound", {"HTTP/1.1 404 Not Found\r\nContent-Length: 5\r\n\r\nerror"}, 404, kSentinel,
                   kBodyCapacity},
        AnswerCase{"OkInOtherLetterCase", {"HTTP/1.0 200 Ok\r\nContent-Length: 2\r\n\r\nhi"}, 200, kSentinel,
                   kBodyCapacity},
        AnswerCase{"StatusLineOfOneToken", {"HTTP/1.0\r\n\r\n"}, 1, kSentinel, kBodyCapacity},
        AnswerCase{"StatusCodeNotANumber", {"HTTP/1.0 Fine Thanks\r\n\r\n"}, 1, kSentinel, kBodyCapacity},
        AnswerCase{"StatusCodeSigned", {"HTTP/1.0 -16 Odd\r\n\r\n"}, 1, kSentinel, kBodyCapacity},
        AnswerCase{"StatusCodeZero", {"HTTP/1.0 000 Odd\r\n\r\n"}, 1, kSentinel, kBodyCapacity},
        AnswerCase{"OkFoundAnywhereIsSuccess",
                   {"HTTP/1.0 302 Found\r\nX-Note: 200 OK\r\nContent-Length: 2\r\n\r\nhi"}, 0, "hi", kBodyCapacity},
        AnswerCase{"LengthInLowerCase", {header("content-length: 2") + "hi"}, -18, kSentinel, kBodyCapacity},
        AnswerCase{"LengthWithoutNumber", {header("Content-Length: many") + "hi"}, -18, kSentinel, kBodyCapacity},
        AnswerCase{"LengthOnlyInTheBody", {"HTTP/1.0 200 OK\r\n\r\nContent-Length: 3"}, -18, kSentinel,
                   kBodyCapacity},
        AnswerCase{"HeaderOver500Bytes", {"HTTP/1.0 200 OK\r\nX-Pad: " + kLongPad}, -16, kSentinel, kBodyCapacity},
        AnswerCase{"PeerClosesInHeader", {"HTTP/1.0 200 OK\r\nContent-"}, -16, kSentinel, kBodyCapacity},
        AnswerCase{"PeerClosesMidBody", {header("Content-Length: 10") + "abc", "de"}, -16, "abcde",
                   kBodyCapacity}),
    [](const ::testing::TestParamInfo<AnswerCase>& info) { return std::string(info.param.name); });

TEST(HttpAnswerLog, ErrorAnswerLogsTheStatusLineParts) {
    LoggedExchange log("http-log-404");
    ScriptServer server;
    server.answer("HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n");
    GuardedBody body;
    EXPECT_EQ(exchange(server, body), 404);
    std::string text = log.text();
    // "request_proc:: 에러 결과 헤더 수신.(HTTP/1.1 404 Not Found"
    EXPECT_NE(text.find("request_proc:: \xbf\xa1\xb7\xaf \xb0\xe1\xb0\xfa \xc7\xec\xb4\xf5 \xbc\xf6\xbd\xc5.(HTTP/1.1 404 "
                        "Not Found\nContent-Length: 0\n\n)."),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("request_proc:: method=[HTTP/1.1]"), std::string::npos);
    EXPECT_NE(text.find("request_proc:: return code=[404]"), std::string::npos);
    EXPECT_NE(text.find("request_proc:: code message=[Not Found]"), std::string::npos);
}

TEST(HttpAnswerLog, ProgressAndDumpsOfASuccess) {
    LoggedExchange log("http-log-ok");
    ScriptServer server;
    server.readRequest().send(header("Content-Length: 4")).pause(100).send("body");  // a body phase of its own
    GuardedBody body;
    EXPECT_EQ(exchange(server, body), 0);
    std::string text = log.text();
    // "request_proc:: connect 하기전 timeout 남은 시간 (" then seconds "." microseconds ")."
    EXPECT_TRUE(logsRemainingTime(
        text, "request_proc:: connect \xc7\xcf\xb1\xe2\xc0\xfc timeout \xb3\xb2\xc0\xba \xbd\xc3\xb0\xa3 ("));
    // "request_proc:: 헤더 수신 중 timeout 남은 시간(": no blank before the parenthesis
    EXPECT_TRUE(logsRemainingTime(
        text, "request_proc:: \xc7\xec\xb4\xf5 \xbc\xf6\xbd\xc5 \xc1\xdf timeout \xb3\xb2\xc0\xba \xbd\xc3\xb0\xa3("));
    // "request_proc:: 데이터 수신 중 timeout 남은 시간 ("
    EXPECT_TRUE(logsRemainingTime(
        text, "request_proc:: \xb5\xa5\xc0\xcc\xc5\xcd \xbc\xf6\xbd\xc5 \xc1\xdf timeout \xb3\xb2\xc0\xba \xbd\xc3\xb0\xa3 ("));
    // "request_proc:: 요청 전송 완료."
    EXPECT_NE(text.find("request_proc:: \xbf\xe4\xc3\xbb \xc0\xfc\xbc\xdb \xbf\xcf\xb7\xe1.\n"), std::string::npos);
    // "request_proc:: 응답 데이터부 수신 완료."
    EXPECT_NE(text.find("request_proc:: \xc0\xc0\xb4\xe4 \xb5\xa5\xc0\xcc\xc5\xcd\xba\xce \xbc\xf6\xbd\xc5 \xbf\xcf\xb7\xe1.\n"),
              std::string::npos);
    // "request_proc:: 요청 데이터 [" + the request
    EXPECT_NE(text.find(std::string("request_proc:: \xbf\xe4\xc3\xbb \xb5\xa5\xc0\xcc\xc5\xcd [") +
                        LoggedExchange::withoutCr(kRequest) + "]"),
              std::string::npos);
    // "request_proc:: 응답 헤더부 수신 완료. 데이터부 길이=(4)"
    EXPECT_NE(text.find("request_proc:: \xc0\xc0\xb4\xe4 \xc7\xec\xb4\xf5\xba\xce \xbc\xf6\xbd\xc5 \xbf\xcf\xb7\xe1. "
                        "\xb5\xa5\xc0\xcc\xc5\xcd\xba\xce \xb1\xe6\xc0\xcc=(4)"),
              std::string::npos);
    // "request_proc:: 헤더부 [" : the header alone, the body bytes cleared from it
    EXPECT_NE(text.find("request_proc:: \xc7\xec\xb4\xf5\xba\xce [HTTP/1.0 200 OK\nContent-Length: 4\n\n]"),
              std::string::npos);
    // "request_proc:: 데이터부 [body]"
    EXPECT_NE(text.find("request_proc:: \xb5\xa5\xc0\xcc\xc5\xcd\xba\xce [body]"), std::string::npos);
}

TEST(HttpAnswerLog, FailuresLogTheirCauses) {
    struct Case {
        std::string answer;
        size_t capacity;
        const char* logged;
    };
    const Case cases[] = {
        // "request_proc:: 응답 헤더 수신 error. rtn(0)."
        {"HTTP/1.0 200 OK\r\nX-Pad: " + kLongPad, kBodyCapacity,
         "request_proc:: \xc0\xc0\xb4\xe4 \xc7\xec\xb4\xf5 \xbc\xf6\xbd\xc5 error. rtn(0)."},
        // "request_proc:: 데이터부 길이가 버퍼보다 큽니다. len=(300) size=(256)"
        {header("Content-Length: 300"), kBodyCapacity,
         "request_proc:: \xb5\xa5\xc0\xcc\xc5\xcd\xba\xce \xb1\xe6\xc0\xcc\xb0\xa1 \xb9\xf6\xc6\xdb\xba\xb8\xb4\xd9 "
         "\xc5\xae\xb4\xcf\xb4\xd9. len=(300) size=(256)"},
        // "request_proc:: 응답 데이터 수신 error. rtn=(0)."
        {header("Content-Length: 10") + "abc", kBodyCapacity,
         "request_proc:: \xc0\xc0\xb4\xe4 \xb5\xa5\xc0\xcc\xc5\xcd \xbc\xf6\xbd\xc5 error. rtn=(0)."},
        // "request_proc:: 헤더부에 데이터부 길이 error.(HTTP/1.0 200 OK"
        {header("content-length: 2"), kBodyCapacity,
         "request_proc:: \xc7\xec\xb4\xf5\xba\xce\xbf\xa1 \xb5\xa5\xc0\xcc\xc5\xcd\xba\xce \xb1\xe6\xc0\xcc "
         "error.(HTTP/1.0 200 OK"},
    };
    for (const Case& c : cases) {
        LoggedExchange log("http-log-failures");
        ScriptServer server;
        server.answer(c.answer);
        GuardedBody body;
        EXPECT_LT(exchange(server, body, c.capacity), 0);
        EXPECT_NE(log.text().find(c.logged), std::string::npos) << log.text();
    }
}

TEST(HttpRequestBytes, ServerReceivesTheComposedTextUnchanged) {
    client_set_servers("127.0.0.1", "127.0.0.1");
    char request[kRequestTextSize];
    ASSERT_EQ(compose_request("uaclient", "s3cret!", "/Info/SearchMappingInfo.jsp?min=1012345678", request), 0);
    ScriptServer server;
    server.answer(header("Content-Length: 2") + "ok");
    server.start();
    char body[64] = {0};
    EXPECT_EQ(request_proc("127.0.0.1", server.port(), request, body, sizeof body), 0);
    EXPECT_STREQ(body, "ok");
    EXPECT_EQ(server.requests(),
              std::vector<std::string>{"GET /Info/SearchMappingInfo.jsp?min=1012345678 HTTP/1.0\r\n"
                                       "Authorization: Digest username=\"uaclient\",realm=\"uaprofile@127.0.0.1\","
                                       "nonce=\"7f3a91c04be25d8e6a1f0c93d47b28e5a6\","
                                       "uri=\"/Info/SearchMappingInfo.jsp?min=1012345678\","
                                       "response=\"46a986db97648bc540855b62e54b9276\"\r\n"
                                       "\r\n"});
}

// A port nobody listens on: the connect is refused at once, and the exchange ends at
// once with the connect error on every platform (Windows reports the refusal only among
// the wait's exceptions), not when the budget is spent.
TEST(HttpConnectRefused, GivesConnectErrorAtOnce) {
    uint16_t port = 0;
    platform::Socket probe = platform::tcpListen(platform::ipv4Address("127.0.0.1"), 0, &port);
    ASSERT_NE(probe, platform::kInvalidSocket);
    platform::closeSocket(probe);
    GuardedBody body;
    uint32_t start = platform::tickMs();
    EXPECT_EQ(request_proc("127.0.0.1", port, kRequest, body.bytes, kBodyCapacity), -12);
    EXPECT_LT(elapsedSince(start), 4000u) << "the refusal, not the budget, ended it";
    EXPECT_STREQ(body.bytes, kSentinel);
}

// A header that fills its 500 bytes without the empty line ends with -16 only once the
// next wait sees more coming; a peer that then stays silent runs out the budget.
TEST(HttpFullHeaderThenSilence, TimesOutBeforeTheEmptyReceive) {
    std::string full = "HTTP/1.0 200 OK\r\nX-Pad: ";
    full.append(500 - full.size(), 'p');
    ScriptServer server;
    server.readRequest().send(full).waitForClose();
    GuardedBody body;
    uint32_t start = platform::tickMs();
    EXPECT_EQ(exchange(server, body), -17);
    EXPECT_TRUE(spentTheBudget(start));
    EXPECT_STREQ(body.bytes, kSentinel);
}

// The two time-outs below cost 5 s each; a suite of their own lets ctest run them side by side.
TEST(HttpSilentServer, TimesOutFiveSecondsAfterTheCall) {
    ScriptServer server;
    server.readRequest().waitForClose();
    GuardedBody body;
    uint32_t start = platform::tickMs();
    EXPECT_EQ(exchange(server, body), -17);
    EXPECT_TRUE(spentTheBudget(start));
    EXPECT_STREQ(body.bytes, kSentinel);
}

TEST(HttpSlowDrip, TimesOutWhileBytesStillArrive) {
    const std::string drip(100, 'd');  // 10 s at 100 ms a byte
    ScriptServer server;
    server.readRequest().send(header("Content-Length: 100")).drip(drip, 100);
    GuardedBody body;
    uint32_t start = platform::tickMs();
    EXPECT_EQ(exchange(server, body), -17);
    EXPECT_TRUE(spentTheBudget(start));
    // What arrived stays in the body: a part of the drip, not all of it.
    std::string got = body.bytes;
    EXPECT_GT(got.size(), 10u);
    EXPECT_LT(got.size(), drip.size());
    EXPECT_EQ(got, drip.substr(0, got.size()));
}

// A listener that never accepts and whose queue is full leaves further connects pending:
// the connect wait ends empty at the budget.
TEST(HttpConnectTimeout, GivesConnectTimeoutAtTheBudget) {
    uint16_t port = 0;
    platform::Socket listener = platform::tcpListen(platform::ipv4Address("127.0.0.1"), 0, &port);
    ASSERT_NE(listener, platform::kInvalidSocket);
    std::vector<platform::Socket> fillers;
    for (int i = 0; i < 64; ++i) {
        platform::Socket s = platform::tcpSocket();
        platform::setNonBlocking(s, true);
        platform::connectTo(s, platform::ipv4Address("127.0.0.1"), port);
        fillers.push_back(s);
    }
    platform::sleepMs(200);
    GuardedBody body;
    uint32_t start = platform::tickMs();
    EXPECT_EQ(request_proc("127.0.0.1", port, kRequest, body.bytes, kBodyCapacity), -14);
    EXPECT_TRUE(spentTheBudget(start));
    for (platform::Socket s : fillers) platform::closeSocket(s);
    platform::closeSocket(listener);
}

// The queries' tests listen on fixed ports one server after another: a port must be
// free again as soon as the previous server on it has ended.
TEST(ScriptServerPorts, AFixedPortServesOneServerAfterAnother) {
    uint16_t port = 0;
    platform::Socket probe = platform::tcpListen(platform::ipv4Address("127.0.0.1"), 0, &port);
    ASSERT_NE(probe, platform::kInvalidSocket);
    platform::closeSocket(probe);
    for (const char* text : {"first", "second"}) {
        ScriptServer server(port);
        ASSERT_TRUE(server.listening()) << text;
        EXPECT_EQ(server.port(), port);
        server.answer(header("Content-Length: " + std::to_string(std::strlen(text))) + text);
        server.start();
        char body[32] = {0};
        EXPECT_EQ(request_proc("127.0.0.1", port, kRequest, body, sizeof body), 0);
        EXPECT_STREQ(body, text);
        EXPECT_EQ(server.accepted(), 1);
    }
}
