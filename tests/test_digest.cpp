// MD5, the Digest response value, the reduced profile URI and the request text.
// Expected digests were computed independently with Python's hashlib.
#include "profile_client/client_config.h"
#include "profile_client/digest.h"
#include "profile_client/md5.h"
#include "profile_client/request_text.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

// out is zeroed first because md5_hex appends its 32 lowercase hex digits after whatever text is
// already in the buffer. 64 bytes leave room for the digits and the terminator.
std::string md5Of(const std::string& text) {
    char out[64] = {0};
    md5_hex(text.c_str(), out);
    return out;
}

// "abcdef...zabc..." of the given length.
std::string alphabetRun(size_t length) {
    std::string text;
    for (size_t i = 0; i < length; ++i) text += static_cast<char>('a' + i % 26);
    return text;
}

// The realm and the prefix follow from the profile server host; the constants below
// were computed for 127.0.0.1.
class DigestWithLocalServers : public ::testing::Test {
protected:
    void SetUp() override {
        client_set_servers("127.0.0.1", "127.0.0.1");
        ASSERT_STREQ(client_realm(), "uaprofile@127.0.0.1");
        ASSERT_STREQ(client_profile_url_prefix(), "http://127.0.0.1/");
    }
    // Tests such as HostLetterCaseCounts and the realm-length ones switch hosts. Restoring
    // loopback for both servers keeps that state from reaching later tests in the same process.
    void TearDown() override { client_set_servers("127.0.0.1", "127.0.0.1"); }
};

}  // namespace

// text is held by value, so alphabetRun results and byte strings can sit in the parameter list.
struct Md5Case {
    std::string text;
    const char* hex;
};

class Md5Hex : public ::testing::TestWithParam<Md5Case> {};

TEST_P(Md5Hex, MatchesReferenceDigest) { EXPECT_EQ(md5Of(GetParam().text), GetParam().hex); }

// The test suite of RFC 1321, appendix A.5.
INSTANTIATE_TEST_SUITE_P(
    Rfc1321, Md5Hex,
    ::testing::Values(Md5Case{"", "d41d8cd98f00b204e9800998ecf8427e"},
                      Md5Case{"a", "0cc175b9c0f1b6a831c399e269772661"},
                      Md5Case{"abc", "900150983cd24fb0d6963f7d28e17f72"},
                      Md5Case{"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
                      Md5Case{"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
                      Md5Case{"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
                              "d174ab98d277d9f5a5611c2c9f419d9f"},
                      Md5Case{"1234567890123456789012345678901234567890"
                              "1234567890123456789012345678901234567890",
                              "57edf4a22be3c955ac49da2e2107b67a"}));

// Lengths around the padding boundaries (56 and 64 bytes mod 64), and bytes above 0x7f
// ("한글 모델" in EUC-KR), where signed characters would spoil the words.
INSTANTIATE_TEST_SUITE_P(
    Boundaries, Md5Hex,
    ::testing::Values(Md5Case{alphabetRun(55), "0d7ae056b2f015cd7dc67494efd658f1"},
                      Md5Case{alphabetRun(56), "31fcfb5165169eb55898e7e4cf34d19a"},
                      Md5Case{alphabetRun(57), "fd62afaf3aa1e2a52882cb464f5ccc4d"},
                      Md5Case{alphabetRun(63), "1b30c0670c15e7da3c2ba7bce77ebe99"},
                      Md5Case{alphabetRun(64), "a2eaf6295c32adc403865fd96a2f182b"},
                      Md5Case{alphabetRun(65), "eba2cce0ca8df47e62414a736b3105a2"},
                      Md5Case{alphabetRun(119), "b05187e08da41fa3ef16bd56afaafd99"},
                      Md5Case{alphabetRun(120), "62af9b597a9f55e16ab2b897387fc052"},
                      Md5Case{alphabetRun(128), "3e8c1ccbd71838ef3df4b72e57fb9bf6"},
                      Md5Case{"\xc7\xd1\xb1\xdb \xb8\xf0\xb5\xa8", "9e2eb80cbd078acebf81e5af3ded981a"}));

// The digits land after the existing "HA1=", not over it.
TEST(Md5HexOutput, AppendsToTheCurrentText) {
    char out[64] = "HA1=";
    md5_hex("abc", out);
    EXPECT_STREQ(out, "HA1=900150983cd24fb0d6963f7d28e17f72");
}

// Response values: MD5(MD5(user:realm:password) ":" nonce ":" MD5("GET:" uri)).
struct ResponseCase {
    const char* name;
    const char* user;
    const char* password;
    const char* uri;
    const char* response;
};

class DigestResponse : public DigestWithLocalServers, public ::testing::WithParamInterface<ResponseCase> {};

TEST_P(DigestResponse, MatchesIndependentComputation) {
    const ResponseCase& c = GetParam();
    char response[128] = {0};
    // 0 means success, with the 32 hex digits of the response written into the buffer.
    ASSERT_EQ(digest_response(c.user, c.password, c.uri, response), 0);
    EXPECT_STREQ(response, c.response);
    // Fixed realm and nonce: the same request always carries the same value.
    char again[128] = {0};
    ASSERT_EQ(digest_response(c.user, c.password, c.uri, again), 0);
    EXPECT_STREQ(again, response);
}

INSTANTIATE_TEST_SUITE_P(
    Accounts, DigestResponse,
    ::testing::Values(
        ResponseCase{"OrdinaryAccount", "uaclient", "s3cret!", "/CPI/getUAProfileInfo.jsp?mdn=01012345678",
                     "ea5f117601b19bd4c47f869e6cb2c677"},
        ResponseCase{"EmptyPassword", "uaclient", "", "/CPI/getUAProfileInfo.jsp?mdn=01012345678",
                     "7ba33bcdcfd25895fff649fdc21695d4"},
        ResponseCase{"MappingServerUri", "uaclient", "s3cret!", "/Info/SearchMappingInfo.jsp?min=1012345678",
                     "46a986db97648bc540855b62e54b9276"}),
    [](const ::testing::TestParamInfo<ResponseCase>& info) { return std::string(info.param.name); });

class DigestLimits : public DigestWithLocalServers {};

// A user of 101 characters plus ":" (1), the realm (19), ":" (1) and "12345" (5) makes 127 and is
// accepted. With "123456" it makes 128, so the call returns -1 and writes an empty response.
TEST_F(DigestLimits, CredentialsUpTo127CharactersWithTheRealmAreTaken) {
    // user ":" realm ":" password: 19 + 2 characters around the realm.
    std::string user(127 - 21 - 5, 'u');
    char response[128] = {0};
    EXPECT_EQ(digest_response(user.c_str(), "12345", "/", response), 0);
    EXPECT_EQ(std::strlen(response), 32u);
    std::memset(response, 0, sizeof response);
    EXPECT_EQ(digest_response(user.c_str(), "123456", "/", response), -1);
    EXPECT_STREQ(response, "");
}

TEST_F(DigestLimits, UriUpTo123CharactersIsTaken) {
    // "/" plus 122 x's is 123 characters and is accepted. Adding "y" makes 124, which is refused
    // with -1 and an empty response.
    std::string uri = "/" + std::string(122, 'x');
    char response[128] = {0};
    EXPECT_EQ(digest_response("u", "p", uri.c_str(), response), 0);
    EXPECT_EQ(std::strlen(response), 32u);
    std::memset(response, 0, sizeof response);
    uri += "y";
    EXPECT_EQ(digest_response("u", "p", uri.c_str(), response), -1);
    EXPECT_STREQ(response, "");
}

class GetHeaderUri : public DigestWithLocalServers {
protected:
    // The buffer is filled with '#' and terminated at 127. A refusal that writes nothing then
    // returns exactly untouched, while success puts the terminated URI at the front.
    std::string reduce(const std::string& url, int expected) {
        char uri[128];
        std::memset(uri, '#', sizeof uri);
        uri[127] = '\0';
        EXPECT_EQ(get_header_uri(url.c_str(), uri), expected) << url;
        return uri;
    }
    const std::string untouched = std::string(127, '#');
};

// Only the host is removed from the URL. The slash after it starts the URI, and the path and query
// follow unchanged.
TEST_F(GetHeaderUri, KeepsTheSlashAfterTheHost) {
    EXPECT_EQ(reduce("http://127.0.0.1/", 0), "/");
    EXPECT_EQ(reduce("http://127.0.0.1/profiles/model-x.xml?v=2", 0), "/profiles/model-x.xml?v=2");
}

TEST_F(GetHeaderUri, RefusesOtherPrefixesAndLeavesTheBuffer) {
    for (const char* url : {"https://127.0.0.1/p.xml", "HTTP://127.0.0.1/p.xml", "http://127.0.0.2/p.xml",
                            "http://127.0.0.1", "", "http://127.0.0.1.example/p.xml"})
        EXPECT_EQ(reduce(url, -1), untouched);
}

TEST_F(GetHeaderUri, HostLetterCaseCounts) {
    // The first host given sets the prefix. It is compared letter for letter, so "Profile.local"
    // is refused.
    client_set_servers("profile.local", "mapping.local");
    EXPECT_EQ(reduce("http://Profile.local/p.xml", -1), untouched);
    EXPECT_EQ(reduce("http://profile.local/p.xml", 0), "/p.xml");
}

// A 127-character URI just fits the 128-byte buffer with its terminator. One more character
// returns -1 with the buffer untouched.
TEST_F(GetHeaderUri, RefusesAReducedUriThatDoesNotFit) {
    std::string path127 = "/" + std::string(126, 'p');
    EXPECT_EQ(reduce("http://127.0.0.1" + path127, 0), path127);
    EXPECT_EQ(reduce("http://127.0.0.1" + path127 + "q", -1), untouched);
}

class ComposeRequest : public DigestWithLocalServers {};

TEST_F(ComposeRequest, BuildsExactlyThreeLines) {
    char request[kRequestTextSize];
    ASSERT_EQ(compose_request("uaclient", "s3cret!", "/CPI/getUAProfileInfo.jsp?mdn=01012345678", request), 0);
    // The request has three lines: the GET line, an Authorization header carrying a fixed nonce
    // and the same response as the OrdinaryAccount case, then an empty line. Each line ends in
    // CRLF.
    EXPECT_STREQ(request,
                 "GET /CPI/getUAProfileInfo.jsp?mdn=01012345678 HTTP/1.0\r\n"
                 "Authorization: Digest username=\"uaclient\",realm=\"uaprofile@127.0.0.1\","
                 "nonce=\"7f3a91c04be25d8e6a1f0c93d47b28e5a6\",uri=\"/CPI/getUAProfileInfo.jsp?mdn=01012345678\","
                 "response=\"ea5f117601b19bd4c47f869e6cb2c677\"\r\n"
                 "\r\n");
}

// The buffer is filled with 'z' so the test can see that a refusal writes an empty text. 120 + 1 +
// 19 + 1 characters (account, colon, realm, colon, with an empty password) exceeds 127, and a
// 128-character URI exceeds the 123 shown above.
TEST_F(ComposeRequest, RefusesWhatDoesNotFitAndLeavesAnEmptyText) {
    char request[kRequestTextSize];
    std::string longUri = "/" + std::string(127, 'x');  // 128 characters
    std::string longAccount(120, 'a');                  // digest input over 127
    for (const auto& input : {std::make_pair(std::string("u"), longUri), std::make_pair(longAccount, std::string("/"))}) {
        std::memset(request, 'z', sizeof request);
        EXPECT_EQ(compose_request(input.first.c_str(), "", input.second.c_str(), request), -1) << input.second;
        EXPECT_STREQ(request, "");
    }
}

TEST_F(ComposeRequest, RefusesARealmPartOver255Characters) {
    // A long host makes a long realm: the digest inputs still fit, the realm part does not.
    std::string host(100, 'h');
    // The realm becomes "uaprofile@" plus 100 h's, 110 characters. "u:" + realm + ":" is 113,
    // within 127, and the 123-character URI also fits the digest, so this -1 comes from the
    // assembled text.
    client_set_servers(host.c_str(), host.c_str());
    std::string uri = "/" + std::string(122, 'x');
    char request[kRequestTextSize];
    EXPECT_EQ(compose_request("u", "", uri.c_str(), request), -1);
    EXPECT_STREQ(request, "");
}

TEST_F(ComposeRequest, TheWholeTextHoldsAt511Characters) {
    // Realm "uaprofile@h" (11), account of 111 characters: every part fits on its own;
    // the text is 511 characters with a URI of 117, 513 with one of 118.
    client_set_servers("h", "h");
    std::string account(111, 'a');
    char request[kRequestTextSize];
    std::string uri = "/" + std::string(116, 'x');
    ASSERT_EQ(compose_request(account.c_str(), "", uri.c_str(), request), 0);
    EXPECT_EQ(std::strlen(request), 511u);
    // The 511 characters end with the response's closing quote and both CRLFs, so the final empty
    // line is whole, not cut short.
    EXPECT_EQ(std::string(request).substr(506), "\"\r\n\r\n");
    uri += "x";
    // The URI appears twice, in the GET line and in the uri field. One more character therefore
    // lengthens the text by two, from 511 to 513, and the request is refused.
    EXPECT_EQ(compose_request(account.c_str(), "", uri.c_str(), request), -1);
    EXPECT_STREQ(request, "");
}
