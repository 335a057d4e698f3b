/*
 * Exercises the client log and the client's text helpers. client_log_configure sets a level and a
 * path; client_log writes each message whose level is at or below that level, prefixed with a
 * bracketed time stamp, and starts a new file at the path once the old one has been moved away.
 * client_log_stamp, trim_left, trim_right and split_qname are checked against tables of cases.
 * TearDown sets level 0 and an empty path, so later tests never write into this scratch file.
 */
#include "platform/clock.h"
#include "platform/files.h"
#include "profile_client/client_log.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <regex>
#include <string>

using namespace testsupport;

namespace {

struct ClientLog : ::testing::Test {
    // Each test writes to a file in its own scratch folder.
    void SetUp() override { path = joinPath(scratchFolder("client-log"), "client.log"); }
    void TearDown() override { client_log_configure(0, ""); }
    std::string path;
};

}  // namespace

TEST_F(ClientLog, SilentAtLevelZeroWhateverThePath) {
    client_log_configure(0, path.c_str());
    client_log(1, "request_proc:: connect error.\n");
    EXPECT_EQ(readFile(path), "");
}

TEST_F(ClientLog, WritesUpToItsLevelWithTheTimePrefix) {
    client_log_configure(2, path.c_str());
    client_log(1, "request_proc:: %s.\n", "one");  // text mode: Windows ends lines with CR LF
    client_log(2, "request_proc:: remaining (%d.%d).\n", 4, 987000);
    client_log(3, "request_proc:: dump\n");
    std::string text = readFile(path);
    // The level-3 dump is absent because it is above the configured level 2; each stamp is eight
    // date digits, a colon and six time digits.
    EXPECT_TRUE(std::regex_match(
        text, std::regex(R"(\[\d{8}:\d{6}\] request_proc:: one\.\r?\n\[\d{8}:\d{6}\] request_proc:: remaining \(4\.987000\)\.\r?\n)")))
        << text;
    platform::LocalTime now = platform::localNow();
    // Characters 1 to 4, just after the opening bracket, are the current year.
    EXPECT_EQ(text.substr(1, 4), std::to_string(now.year));
}

// A rotation moves the file away; the next message starts a new file at the path.
TEST_F(ClientLog, AFileMovedAwayIsFollowedByANewOne) {
    client_log_configure(1, path.c_str());
    client_log(1, "before\n");
    std::string rotated = path + ".1";
    // A failed rename would let the later checks pass without testing anything, so the test stops
    // here.
    ASSERT_EQ(std::rename(path.c_str(), rotated.c_str()), 0);
    client_log(1, "after\n");
    EXPECT_NE(readFile(rotated).find("before"), std::string::npos);
    EXPECT_EQ(readFile(rotated).find("after"), std::string::npos);
    EXPECT_NE(readFile(path).find("after"), std::string::npos);
}

TEST_F(ClientLog, UnwritablePathCostsOnlyTheMessage) {
    std::string missing = joinPath(scratchFolder("client-log-missing"), "no-folder");
    client_log_configure(3, joinPath(missing, "x.log").c_str());
    client_log(1, "lost\n");  // nothing to see but that it returns
    // The parent folder is never created, so the write fails and only the message is lost.
    EXPECT_FALSE(platform::fileExists(missing)) << "the log makes no folder";
}

TEST(ClientText, StampHasLeadingZeros) {
    char stamp[20];
    // The 18 characters are two brackets, eight date digits, a colon, six time digits and a
    // trailing space; the 20-byte buffer leaves room for the terminator.
    EXPECT_EQ(client_log_stamp({2027, 1, 2, 0, 5, 9}, stamp), 18);
    EXPECT_STREQ(stamp, "[20270102:000509] ");
    EXPECT_EQ(client_log_stamp({2026, 12, 31, 23, 59, 58}, stamp), 18);
    EXPECT_STREQ(stamp, "[20261231:235958] ");
}

TEST(ClientText, TrimHelpers) {
    struct Case {
        const char* input;
        const char* afterLeft;
        const char* afterBoth;
    };
    // trim_left keeps the final character of an all-blank text ("   " becomes " "), and trim_right
    // then removes it and returns the new length, here 0.
    const Case cases[] = {
        {"", "", ""},
        {"   ", " ", ""},
        {"\r\n", "\n", ""},
        {" \t value \r\n", "value \r\n", "value"},
        {"x", "x", "x"},
        {"a b", "a b", "a b"},
    };
    for (const Case& c : cases) {
        char text[32];
        std::strcpy(text, c.input);
        trim_left(text);
        EXPECT_STREQ(text, c.afterLeft) << "[" << c.input << "]";
        EXPECT_EQ(trim_right(text), static_cast<int>(std::strlen(c.afterBoth)));
        EXPECT_STREQ(text, c.afterBoth) << "[" << c.input << "]";
    }
}

TEST(ClientText, SplitQname) {
    struct Case {
        const char* name;
        const char* before;
        const char* after;
    };
    // Everything before the first colon goes to the first buffer, and the rest goes to the second
    // with any further colons dropped; a name with no colon goes entirely to the first buffer.
    const Case cases[] = {
        {"prf:Model", "prf", "Model"},
        {"Model", "Model", ""},
        {"a:b:c", "a", "bc"},
        {":x", "", "x"},
        {"", "", ""},
    };
    for (const Case& c : cases) {
        char before[256] = {0}, after[256] = {0};
        split_qname(c.name, before, after, sizeof before);
        EXPECT_STREQ(before, c.before) << c.name;
        EXPECT_STREQ(after, c.after) << c.name;
    }
    // An 8-byte buffer holds at most 7 characters plus the terminator, so both halves are cut to
    // 7.
    char before[8] = {0}, after[8] = {0};
    split_qname("longprefix:longlocalname", before, after, sizeof before);
    EXPECT_STREQ(before, "longpre") << "never more than the buffers hold";
    EXPECT_STREQ(after, "longloc");
}
