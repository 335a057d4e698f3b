// getMappingInfo end to end against the stand-in servers on loopback.
#include "profile_client/client_config.h"
#include "profile_client/mapping_info.h"
#include "profile_client/ua_profile.h"
#include "test_ua_profile_support.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

using namespace testsupport;

namespace {

class MappingQuery : public StandinQueryTest<SearchInfo> {
protected:
    // Builds QueryArgs from the inputs and passes its fields to getMappingInfo. Afterwards it
    // copies args.value into trimmedValue, because the call changes the value in place. The tests
    // expect 0, an HTTP status, -1 or kAnswerNotReadable as the result.
    int query(const std::string& value, const char* kind, const std::string& account = kStandinAccount,
              const std::string& password = kStandinPassword) {
        QueryArgs args(account, password, value);
        int result = getMappingInfo(args.account, args.password, args.value, kind, record.get());
        trimmedValue = args.value;
        return result;
    }
    // Returns "(none)" when the key is absent, so a missing field fails the comparison with
    // readable text instead of building a string from a null pointer.
    std::string value(const char* key) {
        const char* found = getValue(record.get(), key);
        return found ? found : "(none)";
    }
};

}  // namespace

// All four kinds find the same subscriber and fill the same four fields. The uri column is the
// server's log line, which shows the query parameter that was sent: "cid" goes out as clientid.
TEST_F(MappingQuery, ByEveryKind) {
    struct Case {
        const char* kind;
        const char* value;
        const char* uri;
    };
    const Case cases[] = {
        {"mdn", "01698765432", "84 GET /Info/SearchMappingInfo.jsp?mdn=01698765432 HTTP/1.0 -> 200 OK"},
        {"cid", "CID0002", "84 GET /Info/SearchMappingInfo.jsp?clientid=CID0002 HTTP/1.0 -> 200 OK"},
        {"min", "0169876543", "84 GET /Info/SearchMappingInfo.jsp?min=0169876543 HTTP/1.0 -> 200 OK"},
        {"imsi", "450059876543210", "84 GET /Info/SearchMappingInfo.jsp?imsi=450059876543210 HTTP/1.0 -> 200 OK"},
    };
    for (const Case& c : cases) {
        // ASSERT ends the loop at the first failing kind and prints the server's output with it.
        ASSERT_EQ(query(c.value, c.kind), 0) << c.kind << "\n" << servers->output();
        EXPECT_EQ(record->count, 4);
        EXPECT_EQ(value("min"), "0169876543");
        EXPECT_EQ(value("mdn"), "01698765432");
        EXPECT_EQ(value("clientid"), "CID0002");
        EXPECT_EQ(value("imsi"), "450059876543210");
        EXPECT_TRUE(serverSaw(c.uri)) << c.kind;
    }
}

// Trailing CR/LF, tab and space are cut from the value, account and password, and the query still
// succeeds. A leading space stays in the request, so the server finds no such number and answers
// 404.
TEST_F(MappingQuery, TrailingBlanksAreRemovedLeadingOnesStay) {
    EXPECT_EQ(query("0161234567\r\n", "min", "uaclient\t", "s3cret! "), 0);
    EXPECT_EQ(trimmedValue, "0161234567");
    EXPECT_EQ(value("mdn"), "01612345678");
    EXPECT_EQ(query(" 0161234567", "min"), 404);
    EXPECT_TRUE(serverSaw("?min= 0161234567 HTTP/1.0 -> 404"));
}

// Each case must return -1, leave the record untouched and write its log line. Where unsent is
// given, that text must never reach the server. Kinds are matched exactly, so "MIN", the parameter
// name "clientid" and "uri" are all refused.
TEST_F(MappingQuery, RefusedBeforeSending) {
    struct Case {
        const char* what;
        std::string value;
        const char* kind;
        std::string password;
        const char* log;
        const char* unsent;
    };
    const Case cases[] = {
        {"UpperCaseKind", "0161234561", "MIN", kStandinPassword, "getMappingInfo:: ", "0161234561"},
        {"SpelledOutKind", "CID0001", "clientid", kStandinPassword, ".(clientid)", "clientid=CID0001 HTTP"},
        {"ProfileOnlyKind", "0161234562", "uri", kStandinPassword, ".(uri)", "0161234562"},
        // "인자에 정보가 없습니다."
        {"BlankValue", "\t \n", "min", kStandinPassword,
         "getMappingInfo:: \xc0\xce\xc0\xda\xbf\xa1 \xc1\xa4\xba\xb8\xb0\xa1 \xbe\xf8\xbd\xc0\xb4\xcf\xb4\xd9.", ""},
        {"EmptyPassword", "0161234563", "min", "", "getMappingInfo:: \xc0\xce\xc0\xda", "0161234563"},
        // a URI of 128 characters: "/Info/SearchMappingInfo.jsp?min=" + 96
        {"UriTooLong", std::string(96, '5'), "min", kStandinPassword, "getMappingInfo:: ", "55555555"},
        {"UriTooLongForTheDigest", std::string(92, '6'), "min", kStandinPassword, "digest_response:: ", "66666666"},
    };
    for (const Case& c : cases) {
        ClientLogCapture log("mapping-refused");
        EXPECT_EQ(query(c.value, c.kind, kStandinAccount, c.password), -1) << c.what;
        EXPECT_TRUE(recordUntouched()) << c.what;
        EXPECT_TRUE(log.contains(c.log)) << c.what << ": " << log.text();
        // An empty unsent string means the case has nothing to look for in the server's output.
        if (*c.unsent) {
            EXPECT_FALSE(serverSaw(c.unsent)) << c.what;
        }
    }
}

// An HTTP failure is returned as its status code, with an empty body, no fields and a null
// getValue. A wrong password gives 401.
TEST_F(MappingQuery, HttpFailuresAreReturnedAsTheirStatus) {
    EXPECT_EQ(query("0100000000", "min"), 404);
    EXPECT_STREQ(record->body, "");
    EXPECT_EQ(record->count, 0);
    EXPECT_EQ(getValue(record.get(), "mdn"), nullptr);
    EXPECT_EQ(query("0161234567", "min", kStandinAccount, "wrong"), 401);
}

// An answer page without input lines gives kAnswerNotReadable and no fields, but the raw page
// stays in body and the parser logs the problem.
TEST_F(MappingQuery, PageWithoutInputLinesGives21) {
    ClientLogCapture log("mapping-error-page");
    EXPECT_EQ(query("0160000003", "min"), kAnswerNotReadable);
    EXPECT_EQ(record->count, 0);
    EXPECT_NE(std::string(record->body).find("<html>"), std::string::npos);  // the page, kept
    EXPECT_TRUE(log.contains("html_parser:: "));
}
