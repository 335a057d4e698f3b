// The mapping page's value parser: its line rules, getValue, and the record's capacities.
#include "profile_client/mapping_info.h"
#include "test_ua_profile_support.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

using namespace testsupport;

namespace {

using Pairs = std::vector<std::pair<std::string, std::string>>;

// Holds html_parser's return code together with the record it filled.
struct Parsed {
    int result;
    std::unique_ptr<SearchInfo> info;
};

// The record is zeroed first, so the copied body keeps a terminating zero. That holds only while
// the body is shorter than the buffer, which the EXPECT_LT checks.
Parsed parse(const std::string& body) {
    Parsed parsed{0, std::unique_ptr<SearchInfo>(new SearchInfo)};
    std::memset(parsed.info.get(), 0, sizeof *parsed.info);
    EXPECT_LT(body.size(), sizeof parsed.info->body);
    std::memcpy(parsed.info->body, body.data(), body.size());
    parsed.result = html_parser(parsed.info.get());
    return parsed;
}

// Only the first `count` slots are read; the slots after them are checked separately in LineRules.
Pairs pairsOf(const SearchInfo& info) {
    Pairs pairs;
    for (int i = 0; i < info.count; ++i) pairs.emplace_back(info.names[i], info.values[i]);
    return pairs;
}

// Builds one page line whose key is the text before the tag; for example ("a", "1") gives: a
// <input type="text" name="a" value="1">
std::string input(const std::string& label, const std::string& value) {
    return label + " <input type=\"text\" name=\"" + label + "\" value=\"" + value + "\">\n";
}

}  // namespace

TEST(HtmlParser, PicksTheInputLinesOfAMappingPage) {
    Parsed parsed = parse(
        "<html>\r\n<head><title>SearchMappingInfo</title></head>\r\n<body>\r\n"
        "<h3>\xb0\xa1\xc0\xd4\xc0\xda</h3>\r\n"  // 가입자
        "  min <input type=\"text\" name=\"min\" value=\"0161234567\" readonly>\r\n"
        "\tmdn\t<input type=\"text\" name=\"mdn\" value=\"01612345678\">\r\n"
        "<p>clientid</p>\r\n"
        "\xb9\xf8\xc8\xa3 <input value=\"  016 123 \">\r\n"  // key 번호, value with blanks around
        "</body>\r\n</html>\r\n");
    ASSERT_EQ(parsed.result, 0);
    // A key is the trimmed text before the first tag, and a value is the trimmed text inside the
    // first double quotes after "value=". Lines without an input tag give nothing.
    EXPECT_EQ(pairsOf(*parsed.info),
              (Pairs{{"min", "0161234567"}, {"mdn", "01612345678"}, {"\xb9\xf8\xc8\xa3", "016 123"}}));
    EXPECT_STREQ(getValue(parsed.info.get(), "mdn"), "01612345678");
}

TEST(HtmlParser, LineRules) {
    struct Case {
        const char* what;
        std::string body;
        Pairs pairs;
    };
    // A line counts only once it ends in LF; a lone CR does not end it. Single quotes or no quotes
    // after "value=" make the next double-quoted text the value, which is why those cases give "n"
    // and "x". Matching of "<input" and "value=" is case-sensitive.
    const Case cases[] = {
        {"LastLineWithoutLineEnd", input("a", "1") + "b <input value=\"2\">", {{"a", "1"}}},
        {"LineEndLoneCarriageReturnIsNoLineEnd", "a <input value=\"1\">\rb <input value=\"2\">\n", {{"a", "1"}}},
        {"InputWithoutValue", "a <input name=\"x\">\n" + input("b", "2"), {{"b", "2"}}},
        {"ValueWithoutDoubleQuote", "a <input value=1>\n" + input("b", "2"), {{"b", "2"}}},
        {"SingleQuotesThenAnotherAttribute", "a <input value='1' name=\"n\">\n", {{"a", "n"}}},
        {"UnquotedThenAnotherAttribute", "a <input value=1 id=\"x\">\n", {{"a", "x"}}},
        {"EmptyValue", input("mdn", ""), {{"mdn", ""}}},
        {"TagFirstGivesEmptyKey", "<input value=\"7\">\n", {{"", "7"}}},
        {"EqualKeysAllKept", input("k", "1") + input("k", "2"), {{"k", "1"}, {"k", "2"}}},
        {"InputIsCaseSensitive", "a <INPUT value=\"1\">\n" + input("b", "2"), {{"b", "2"}}},
        {"ValueIsCaseSensitive", "a <input VALUE=\"1\">\n" + input("b", "2"), {{"b", "2"}}},
        {"InputWithoutTagOpening", "a input value=\"1\"\n" + input("b", "2"), {{"b", "2"}}},
        {"ValueWithoutClosingQuote", "a <input value=\"1>\n" + input("b", "2"), {{"b", "2"}}},
        {"KeyEndsAtTheFirstTag", "<td>a</td> <input value=\"1\">\n", {{"", "1"}}},
        {"BlankLinesAndBlanksAround", "\n\n   \t\n  x  <input value=\" 9 \">  \r\n\n", {{"x", "9"}}},
    };
    for (const Case& c : cases) {
        Parsed parsed = parse(c.body);
        // html_parser returns -1 when no pair was found and 0 otherwise.
        EXPECT_EQ(parsed.result, c.pairs.empty() ? -1 : 0) << c.what;
        EXPECT_EQ(pairsOf(*parsed.info), c.pairs) << c.what;
        // A line that gave nothing left nothing behind in the slots after the pairs.
        for (int i = parsed.info->count; i < 20; ++i) {
            EXPECT_STREQ(parsed.info->names[i], "") << c.what;
            EXPECT_STREQ(parsed.info->values[i], "") << c.what;
        }
    }
}

TEST(HtmlParser, PageWithoutAnyInputLineGivesNothing) {
    ClientLogCapture log("html-no-input");
    for (const std::string& body : {fixture("mapping_error_page.html"), std::string(), std::string("\n\n"),
                                    std::string("mdn <input value=\"1\">")}) {
        // Each of these gives -1 with a count of 0, including the last body, whose only input line
        // has no LF.
        Parsed parsed = parse(body);
        EXPECT_EQ(parsed.result, -1);
        EXPECT_EQ(parsed.info->count, 0);
    }
    // "html_parser:: 추출된 데이터가 없습니다."
    EXPECT_TRUE(log.contains("html_parser:: \xc3\xdf\xc3\xe2\xb5\xc8 \xb5\xa5\xc0\xcc\xc5\xcd\xb0\xa1 \xbe\xf8\xbd\xc0\xb4\xcf\xb4\xd9."));
}

TEST(HtmlParser, GetValueComparesKeysExactly) {
    Parsed parsed = parse(input("MDN", "1") + input("mdn:", "2") + input("mdn", "3") + input("mdn", "4") +
                          input("empty", ""));
    ASSERT_EQ(parsed.result, 0);
    // Keys are compared exactly and case-sensitively. Among equal keys the first wins ("3", not
    // "4"), and "md" matches no key even though it is a prefix of one.
    EXPECT_STREQ(getValue(parsed.info.get(), "mdn"), "3");
    EXPECT_STREQ(getValue(parsed.info.get(), "MDN"), "1");
    // An empty value still gives a non-null pointer to an empty string.
    ASSERT_NE(getValue(parsed.info.get(), "empty"), nullptr);
    EXPECT_STREQ(getValue(parsed.info.get(), "empty"), "");
    EXPECT_EQ(getValue(parsed.info.get(), "md"), nullptr);
    EXPECT_EQ(getValue(parsed.info.get(), "imsi"), nullptr);
}

// What fits is read whole; an answer beyond a capacity gives no pair at all. A line too
// long for the line buffer only matters when it could hold a pair.
TEST(HtmlParser, CapacitiesFitOrRefuseTheWholeAnswer) {
    auto pairs = [](int n) {
        std::string body;
        for (int i = 0; i < n; ++i) body += input("k" + std::to_string(i), std::to_string(i));
        return body;
    };
    // The length includes the LF. For 255 it is the 19-byte head, 235 blanks and the LF.
    auto lineOf = [](size_t length) {  // a line of `length` bytes with its LF
        std::string head = "k <input value=\"v\">";
        return head + std::string(length - head.size() - 1, ' ') + "\n";
    };
    struct Case {
        const char* what;
        std::string body;
        int result;
        int count;
    };
    // A line reaching 256 bytes refuses the whole answer, but only when it contains "<input". Long
    // text after the last LF is ignored. A 49-byte key fits and a 50-byte key refuses, and a
    // 230-byte value fits.
    const Case cases[] = {
        {"Pairs20", pairs(20), 0, 20},
        {"Pairs21", pairs(21), -1, 0},
        {"Line255", lineOf(255), 0, 1},
        {"Line256", lineOf(256), -1, 0},
        {"LongLineWithoutInput", input("a", "1") + std::string(300, 'x') + "\n", 0, 1},  // passed over
        {"LongLineWithInput", input("a", "1") + "<input " + std::string(300, 'x') + "\n", -1, 0},
        {"LongTextAfterTheLastLineEnd", input("a", "1") + std::string(300, 'x'), 0, 1},
        {"Key49", std::string(49, 'k') + " <input value=\"1\">\n", 0, 1},
        {"Key50", std::string(50, 'k') + " <input value=\"1\">\n", -1, 0},
        {"Value230", "<input value=\"" + std::string(230, 'v') + "\">\n", 0, 1},
    };
    for (const Case& c : cases) {
        ClientLogCapture log("html-capacity");
        Parsed parsed = parse(c.body);
        EXPECT_EQ(parsed.result, c.result) << c.what;
        EXPECT_EQ(parsed.info->count, c.count) << c.what;
        // On refusal the parser writes a line starting "html_parser:: " to the log. The count
        // stays 0, so getValue finds even the first key missing.
        if (c.result != 0) {
            EXPECT_TRUE(log.contains("html_parser:: ")) << c.what;
            EXPECT_EQ(getValue(parsed.info.get(), "k0"), nullptr) << c.what;
        }
    }
}
