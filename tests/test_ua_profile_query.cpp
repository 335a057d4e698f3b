// getUAProfile end to end against the stand-in servers on loopback: kinds, argument
// checks, refusals before sending, HTTP failures and answers that cannot be read.
#include "profile_client/client_config.h"
#include "profile_client/ua_profile.h"
#include "test_ua_profile_support.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <utility>

using namespace testsupport;

namespace {

class UAProfileQuery : public StandinQueryTest<UAProfileInfo> {
protected:
    int query(const std::string& value, const char* kind, const std::string& account = kStandinAccount,
              const std::string& password = kStandinPassword) {
        QueryArgs args(account, password, value);
        int result = getUAProfile(args.account, args.password, args.value, kind, record.get());
        trimmedValue = args.value;
        return result;
    }
    std::string profileUrl(const std::string& path) const { return "http://" + servers->address() + path; }
};

// Everything of a record that lies within its counters, as one text.
std::string contents(const UAProfileInfo& r) {
    std::string text = std::string(r.model) + " | " + std::to_string(r.result_code) + " | " + r.result_msg;
    auto entry = [&text](const char* kind, const char* tableName, const auto& e) {
        text += std::string("\n") + kind + " " + tableName + "/" + e.name + ":";
        for (int p = 0; p < e.prop_count; ++p) {
            const ProfileProperty& property = e.props[p];
            text += std::string(" ") + e.prop_names[p] + "=" + property.name + "@" + property.component + "/" +
                    property.section + "[";
            for (int v = 0; v < property.value_count; ++v) text += std::string(property.values[v]) + ";";
            text += "]";
        }
    };
    for (int c = 0; c < r.component_count; ++c) entry("C", r.component_names[c], r.components[c]);
    for (int s = 0; s < r.section_count; ++s) entry("S", r.section_names[s], r.sections[s]);
    return text;
}

}  // namespace

TEST_F(UAProfileQuery, ByEveryKind) {
    struct Case {
        const char* kind;
        std::string value;
        std::string uri;
    };
    const Case cases[] = {
        {"mdn", "01612345678", "/CPI/getUAProfileInfo.jsp?mdn=01612345678"},
        {"cid", "CID0001", "/CPI/getUAProfileInfo.jsp?clientid=CID0001"},
        {"min", "0161234567", "/CPI/getUAProfileInfo.jsp?min=0161234567"},
        {"uri", profileUrl("/UAProfile/01612345678.xml"), "/UAProfile/01612345678.xml"},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(query(c.value, c.kind), 0) << c.kind << "\n" << servers->output();
        EXPECT_STREQ(record->uri, c.uri.c_str());
        EXPECT_STREQ(getModel(record.get()), "KX-100");
        EXPECT_EQ(record->result_code, 0);
        EXPECT_STREQ(record->result_msg, kSuccessEucKr);
        EXPECT_EQ(record->component_count, 2);  // the stand-in's document; its browser is a section
        EXPECT_EQ(record->section_count, 1);
        EXPECT_EQ(record->body[0], '<');  // trimmed
    }
    EXPECT_TRUE(serverSaw("80 GET /UAProfile/01612345678.xml HTTP/1.0 -> 200 OK"));
    EXPECT_TRUE(serverSaw("85 GET /CPI/getUAProfileInfo.jsp?clientid=CID0001 HTTP/1.0 -> 200 OK"));
}

TEST_F(UAProfileQuery, KoreanModelArrivesByteForByte) {
    ASSERT_EQ(query("01698765432", "mdn"), 0);
    EXPECT_STREQ(getModel(record.get()), kKoreanModel);
}

TEST_F(UAProfileQuery, TrailingBlanksAreRemovedLeadingOnesStay) {
    EXPECT_EQ(query("01612345678 \t\r\n", "mdn", "uaclient \n", "s3cret!\t"), 0);
    EXPECT_EQ(trimmedValue, "01612345678");
    EXPECT_EQ(query(" 01612345678", "mdn"), 404);
    EXPECT_STREQ(record->uri, "/CPI/getUAProfileInfo.jsp?mdn= 01612345678");
}

TEST_F(UAProfileQuery, RefusedBeforeSending) {
    struct Case {
        const char* what;
        std::string value;
        const char* kind;
        std::string account;
        const char* log;
        std::string unsent;  // the server never sees this ("" : nothing to look for)
    };
    const std::string longAccount(120, 'a');  // the Digest input would not fit
    const Case cases[] = {
        // "조회에 사용하지 않는 인자입니다.(MDN)"
        {"UpperCaseKind", "01612345670", "MDN", kStandinAccount,
         "\xc1\xb6\xc8\xb8\xbf\xa1 \xbb\xe7\xbf\xeb\xc7\xcf\xc1\xf6 \xbe\xca\xb4\xc2 \xc0\xce\xc0\xda\xc0\xd4\xb4\xcf\xb4\xd9.(MDN)",
         "01612345670"},
        {"SpelledOutKind", "CID0009", "clientid", kStandinAccount, ".(clientid)", "CID0009"},
        {"MappingOnlyKind", "450051234567890", "imsi", kStandinAccount, ".(imsi)", "450051234567890"},
        {"EmptyKind", "01612345671", "", kStandinAccount, ".()", "01612345671"},
        // "인자에 정보가 없습니다."
        {"BlankValue", " \r\n", "mdn", kStandinAccount,
         "\xc0\xce\xc0\xda\xbf\xa1 \xc1\xa4\xba\xb8\xb0\xa1 \xbe\xf8\xbd\xc0\xb4\xcf\xb4\xd9.", ""},
        {"BlankAccount", "01612345672", "mdn", "\t", "\xc0\xce\xc0\xda\xbf\xa1", "01612345672"},
        {"UrlOfAnotherHost", "http://other.invalid/UAProfile/01612345673.xml", "uri", kStandinAccount,
         "get_header_uri:: ", "01612345673"},
        {"UrlWithHttps", "https://" + servers->address() + "/UAProfile/01612345674.xml", "uri", kStandinAccount,
         "get_header_uri:: ", "01612345674"},
        // "조회정보가 너무 깁니다.": a URI of 128 characters
        {"UriTooLong", std::string(98, '2'), "mdn", kStandinAccount,
         "getUAProfile:: \xc1\xb6\xc8\xb8\xc1\xa4\xba\xb8\xb0\xa1 \xb3\xca", std::string(98, '2')},
        {"ReducedUriTooLong", profileUrl("/" + std::string(127, 'u')), "uri", kStandinAccount, "get_header_uri:: ",
         "uuuuuuuu"},
        {"RequestDoesNotFit", "01612345675", "mdn", longAccount, "compose_request:: ", "01612345675"},
    };
    for (const Case& c : cases) {
        ClientLogCapture log("ua-query-refused");
        EXPECT_EQ(query(c.value, c.kind, c.account), -1) << c.what;
        EXPECT_TRUE(recordUntouched()) << c.what;
        EXPECT_TRUE(log.contains(c.log)) << c.what << ": " << log.text();
        if (!c.unsent.empty()) {
            EXPECT_FALSE(serverSaw(c.unsent)) << c.what;
        }
    }
}

// The Digest hashes "GET:" and the URI in 128 bytes: 123 characters of URI are the most.
TEST_F(UAProfileQuery, LongestUriTheDigestTakesIsSent) {
    std::string longest(93, '3');  // "/CPI/getUAProfileInfo.jsp?mdn=" + 93 = 123 characters
    EXPECT_EQ(query(longest, "mdn"), 404);
    EXPECT_EQ(std::strlen(record->uri), 123u);
    EXPECT_TRUE(serverSaw("mdn=" + longest + " HTTP/1.0 -> 404 Not Found"));
    std::string tooLong(94, '4');
    EXPECT_EQ(query(tooLong, "mdn"), -1);
    EXPECT_FALSE(serverSaw(tooLong));
}

TEST_F(UAProfileQuery, HttpFailuresAreReturnedAsTheirStatus) {
    EXPECT_EQ(query("01000000000", "mdn"), 404);
    EXPECT_STREQ(record->uri, "/CPI/getUAProfileInfo.jsp?mdn=01000000000");
    EXPECT_STREQ(record->body, "");  // zero-filled, and a failed answer leaves it so
    EXPECT_STREQ(record->model, "");
    EXPECT_EQ(query(profileUrl("/UAProfile/01000000000.xml"), "uri"), 404);
    EXPECT_EQ(query("01612345678", "mdn", kStandinAccount, "wrong"), 401);
    EXPECT_EQ(query("01612345678", "mdn", "someone", kStandinPassword), 401);
    EXPECT_EQ(query(profileUrl("/UAProfile/01612345678.xml"), "uri", kStandinAccount, "wrong"), 401);
}

TEST_F(UAProfileQuery, AnswersThatCannotBeRead) {
    struct Case {
        const char* mdn;
        const char* log;
        const char* parserError;  // the end of "getUAProfile:: 파서 에러 rtn(%d), count(%d)"
    };
    const Case cases[] = {
        // an element named in Korean; root, the Result attribute and element came before it
        {"01600000002", "regulate_data:: not well-formed (invalid token) at line 4", "rtn(-1), count(3)"},
        {"01600000004", "", "rtn(0), count(0)"},  // empty: not parsed
        {"01600000005", "", "rtn(0), count(0)"},  // one byte: not parsed
        {"01600000006", "regulate_data:: no element found at line 2", "rtn(-1), count(0)"},
        {"01600000007", "classify_xml:: ", nullptr},  // more components than the record holds
    };
    for (const Case& c : cases) {
        ClientLogCapture log("ua-query-unreadable");
        EXPECT_EQ(query(c.mdn, "mdn"), kAnswerNotReadable) << c.mdn;
        EXPECT_TRUE(log.contains(c.log)) << c.mdn << ": " << log.text();
        if (c.parserError) {
            EXPECT_TRUE(log.contains(std::string("getUAProfile:: \xc6\xc4\xbc\xad \xbf\xa1\xb7\xaf ") + c.parserError))
                << c.mdn << ": " << log.text();
        }
    }
}

TEST_F(UAProfileQuery, FullProfileAndFailureResultOverTheNetwork) {
    ASSERT_EQ(query("01600000001", "mdn"), 0);
    EXPECT_STREQ(getModel(record.get()), "KX-100");
    EXPECT_EQ(record->component_count, 3);
    EXPECT_EQ(record->section_count, 1);
    EXPECT_EQ(record->components[1].props[0].value_count, 3);  // CcppAccept
    // The server's own Result reports a failure: the query still succeeds.
    ASSERT_EQ(query("01600000003", "mdn"), 0);
    EXPECT_EQ(record->result_code, -302);
}

// The service keeps one record for query after query, and getUAProfile does not clear
// it whole: within its counters it must hold the latest answer alone, as a fresh record
// would, whatever earlier answers (larger or smaller) wrote there.
TEST_F(UAProfileQuery, ReusedRecordHoldsTheLatestAnswerAlone) {
    struct Step {
        const char* mdn;
        int result;
    };
    const Step steps[] = {{"01600000001", 0},   {"01612345678", 0}, {"01600000003", 0}, {"01600000001", 0},
                          {"01000000000", 404}, {"01698765432", 0}, {"01600000006", kAnswerNotReadable}};
    for (const Step& step : steps) {
        ASSERT_EQ(query(step.mdn, "mdn"), step.result) << step.mdn;
        std::unique_ptr<UAProfileInfo> fresh = classifyDocument(step.result == 0 ? record->body : "");
        if (step.result != 0) std::memset(fresh->result_msg, 0, sizeof fresh->result_msg);
        EXPECT_EQ(contents(*record), contents(*fresh)) << step.mdn;
        if (step.result == 404) {
            EXPECT_STREQ(record->body, "");
        }
    }
}

// Models that the parser hands over in pieces arrive whole over the network too.
TEST_F(UAProfileQuery, SplitModelsArriveWhole) {
    const std::pair<const char*, std::string> cases[] = {
        {"01600000010", "R&D M11"},
        {"01600000011", "<x>"},
        {"01600000012", "A\xc0" "B"},
        {"01600000013", "\xc7\xd1\xed\x95\x9c\xba\xfb KX&200"},
        {"01600000014", "KX-100 long name"},
    };
    for (const auto& c : cases) {
        ASSERT_EQ(query(c.first, "mdn"), 0) << c.first;
        EXPECT_EQ(std::string(getModel(record.get())), c.second) << c.first;
        const ProfileComponent& hardware = record->components[0];
        int stored = 0;
        for (int p = 0; p < hardware.prop_count; ++p)
            if (std::strcmp(hardware.props[p].name, "Model") == 0 && c.second == hardware.props[p].values[0]) ++stored;
        EXPECT_EQ(stored, 1) << c.first;
    }
}

TEST_F(UAProfileQuery, DelayedAnswerArrives) {
    EXPECT_EQ(query("01600000008", "mdn"), 0);
    EXPECT_STREQ(getModel(record.get()), "slow");
}

// Five seconds: a suite of its own so that it runs beside the others.
TEST(UAProfileQuerySlow, ServerThatNeverAnswersTimesOut) {
    StandinServers servers("ua-profile-slow", kStandinAccount, kStandinPassword);
    ASSERT_TRUE(startTestStandin(servers)) << servers.output();
    std::unique_ptr<UAProfileInfo> record(new UAProfileInfo);
    QueryArgs args(kStandinAccount, kStandinPassword, "01600000009");
    EXPECT_EQ(getUAProfile(args.account, args.password, args.value, "mdn", record.get()), -17);
    EXPECT_STREQ(record->uri, "/CPI/getUAProfileInfo.jsp?mdn=01600000009");
    EXPECT_NE(servers.output().find("mdn=01600000009 HTTP/1.0 -> (no answer)"), std::string::npos);
}
