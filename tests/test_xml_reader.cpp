// Reading profile answers: EUC-KR bytes reach the callbacks unchanged, the document is
// flattened into nodes, and what the node list cannot hold is refused.
#include "profile_client/ua_profile.h"
#include "profile_client/xml_reader.h"
#include "test_ua_profile_support.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

using namespace testsupport;

namespace {

struct Node {
    int level;
    std::string name;
    std::string value;
    bool operator==(const Node& o) const { return level == o.level && name == o.name && value == o.value; }
};

void PrintTo(const Node& n, std::ostream* os) { *os << "{" << n.level << ", \"" << n.name << "\", \"" << n.value << "\"}"; }

std::vector<Node> nodesOf(const XmlNodeList& list) {
    std::vector<Node> nodes;
    for (int i = 0; i < list.count; ++i) nodes.push_back({list.nodes[i].level, list.nodes[i].name, list.nodes[i].value});
    return nodes;
}

std::string repeated(char c, size_t n) { return std::string(n, c); }

std::string repeat(const std::string& text, size_t n) {
    std::string out;
    for (size_t i = 0; i < n; ++i) out += text;
    return out;
}

}  // namespace

TEST(XmlReader, FlattensElementsAttributesAndTheTextBeforeTheFirstChild) {
    ParsedDocument parsed = parseDocument(
        "<p:root a=\"1\">\n"
        "  <p:Result code=\"0\">OK</p:Result>\n"
        "  <x:Item q:id=\"7\" kind=\"b\">first\nsecond</x:Item>\n"
        "  <Empty/>\n"
        "  <a:b:c>&lt;&amp;</a:b:c>\n"
        "  <m> before <!-- a comment is no tag --> it <c>inner</c> after </m>\n"
        "</p:root>");
    ASSERT_EQ(parsed.result, 0);
    std::vector<Node> expected = {
        {0, "root", ""},       {1001, "code", "0"},    {1, "Result", "OK"}, {1001, "id", "7"},
        {1001, "kind", "b"},   {1, "Item", "first\nsecond"}, {1, "Empty", ""},   {1, "bc", "<&"},
        {1, "m", "before  it"}, {2, "c", "inner"},      {-1, "", "after"},
    };
    EXPECT_EQ(nodesOf(*parsed.list), expected);
}

// Expat hands an element's text over in pieces: split at every reference, at line ends
// and at the end of its buffer. The node gets them all, joined.
TEST(XmlReader, TextSplitByTheParserIsJoined) {
    struct Case {
        std::string xml;
        std::string text;
    };
    const Case cases[] = {
        {"R&amp;D M11", "R&D M11"},
        {"A&#xC0;B", "A\xc0" "B"},
        {"&lt;x&gt;", "<x>"},
        {" \r\n  &quot;q&apos; \t", "\"q'"},
        {"\xc7\xd1\xba\xfb&amp;\xbc\xba\xb0\xf8", "\xc7\xd1\xba\xfb&\xbc\xba\xb0\xf8"},  // 한빛&성공
        {"\xc7\xd1&#xD55C;\xba\xfb", "\xc7\xd1\xed\x95\x9c\xba\xfb"},  // 한, 한 by reference, 빛
        {"<![CDATA[a<b]]>&amp;c", "a<b&c"},
    };
    for (const Case& c : cases) {
        ParsedDocument parsed = parseDocument("<r><e>" + c.xml + "</e><f/></r>");
        ASSERT_EQ(parsed.result, 0) << c.xml;
        EXPECT_EQ(nodesOf(*parsed.list), (std::vector<Node>{{0, "r", ""}, {1, "e", c.text}, {1, "f", ""}})) << c.xml;
    }
}

// The parser's buffer holds about 1 KB: a text placed across its end, in ASCII or in
// Korean (two bytes of the parser's own text per byte), arrives whole.
TEST(XmlReader, TextAcrossTheParsersBufferEndIsJoined) {
    const std::string ascii = "KX-100 long model name";
    const std::string korean = "\xc7\xd1\xba\xfb KX-200 \xbc\xba\xb0\xf8";
    for (size_t blanks = 990; blanks <= 1030; ++blanks) {
        for (const std::string& text : {ascii, korean}) {
            ParsedDocument parsed = parseDocument("<r><e>" + repeated(' ', blanks) + text + "\n</e></r>");
            ASSERT_EQ(parsed.result, 0) << blanks;
            ASSERT_EQ(parsed.list->count, 2) << blanks;
            EXPECT_EQ(std::string(parsed.list->nodes[1].value), text) << blanks;
        }
    }
    // 400 Korean bytes are 800 of the parser's: after 300 blanks they cross its buffer end.
    std::string korean400;
    for (int i = 0; i < 200; ++i) korean400 += "\xb0\xa1";
    ParsedDocument parsed = parseDocument("<r><e>" + repeated(' ', 300) + korean400 + "</e></r>");
    ASSERT_EQ(parsed.result, 0);
    EXPECT_EQ(std::string(parsed.list->nodes[1].value), korean400);
}

TEST(XmlReader, DeeperThanSevenLevelsIsLoggedAndSkipped) {
    ClientLogCapture log("xml-depth");
    ParsedDocument parsed = parseDocument(
        "<e0><e1><e2><e3><e4><e5><e6><e7><e8 x=\"1\"><e9/></e8></e7></e6></e5></e4></e3></e2></e1>"
        "<f1>after</f1></e0>");
    ASSERT_EQ(parsed.result, 0);
    std::vector<Node> nodes = nodesOf(*parsed.list);
    ASSERT_EQ(nodes.size(), 9u);  // e0 to e7 and f1
    EXPECT_EQ(nodes[7], (Node{7, "e7", ""}));
    EXPECT_EQ(nodes[8], (Node{1, "f1", "after"}));
    EXPECT_TRUE(log.contains("startElement:: default(8)"));
    EXPECT_TRUE(log.contains("startElement:: default(9)"));
}

// Whatever the document declares, its bytes are read as they are.
class XmlDeclaration : public ::testing::TestWithParam<const char*> {};

TEST_P(XmlDeclaration, SuccessInEucKrReachesResultMsgByteForByte) {
    std::string body = std::string(GetParam()) +
                       "<r><Result code=\"0\">\xbc\xba\xb0\xf8</Result><Description>"
                       // component "단말" with the value "화음"
                       "<component><Description ID=\"\xb4\xdc\xb8\xbb\"><Melody>\xc8\xad\xc0\xbd</Melody>"
                       "</Description></component></Description></r>";
    int classified = -99;
    std::unique_ptr<UAProfileInfo> record = classifyDocument(body, &classified);
    ASSERT_EQ(classified, 0);
    EXPECT_EQ(std::string(record->result_msg), "\xbc\xba\xb0\xf8");
    ASSERT_EQ(record->component_count, 1);
    EXPECT_EQ(std::string(record->component_names[0]), "\xb4\xdc\xb8\xbb");
    EXPECT_EQ(std::string(record->components[0].props[0].values[0]), "\xc8\xad\xc0\xbd");
}

INSTANTIATE_TEST_SUITE_P(Table, XmlDeclaration,
                         ::testing::Values("<?xml version=\"1.0\" encoding=\"EUC-KR\"?>",
                                           "<?xml version=\"1.0\" encoding=\"euc-kr\"?>\r\n",
                                           "<?xml version=\"1.0\" encoding=\"UTF-8\"?>",
                                           "<?xml version=\"1.0\" encoding=\"UTF-16\"?>",
                                           "<?xml version=\"1.0\" encoding=\"x-no-such-encoding\"?>",
                                           "<?xml version=\"1.0\"?>", ""));

TEST(XmlReader, NameBytesFollowTheSingleByteTable) {
    // 0xC0 and 0xC7 are name bytes; 0xB7 may follow the first character only.
    ParsedDocument accepted = parseDocument("<r><\xc0\xc7 \xc0=\"v\">t</\xc0\xc7><a\xb7/></r>");
    ASSERT_EQ(accepted.result, 0);
    EXPECT_EQ(nodesOf(*accepted.list),
              (std::vector<Node>{{0, "r", ""}, {1001, "\xc0", "v"}, {1, "\xc0\xc7", "t"}, {1, "a\xb7", ""}}));
    EXPECT_EQ(parseDocument("<r><\xb7" "a/></r>").result, -1);
}

struct Refusal {
    const char* what;
    std::string body;
    const char* error;
};

class XmlRefusal : public ::testing::TestWithParam<Refusal> {};

TEST_P(XmlRefusal, FailsWithTheParsersTextAndLine) {
    ClientLogCapture log("xml-refusal");
    EXPECT_EQ(parseDocument(GetParam().body).result, -1);
    EXPECT_TRUE(log.contains(std::string("regulate_data:: ") + GetParam().error)) << log.text();
}

INSTANTIATE_TEST_SUITE_P(
    Table, XmlRefusal,
    ::testing::Values(
        // An element named 성공: 0xBC is no name byte.
        Refusal{"KoreanElementName", "<?xml version=\"1.0\" encoding=\"EUC-KR\"?>\n<r>\n<\xbc\xba\xb0\xf8>x</\xbc\xba\xb0\xf8></r>",
                "not well-formed (invalid token) at line 3"},
        Refusal{"ControlByteInText", "<r>a\x01</r>", "not well-formed (invalid token) at line 1"},
        Refusal{"ControlByteInAttribute", "<r a=\"\x01\"/>", "not well-formed (invalid token) at line 1"},
        // After a UTF-8 byte-order mark the EUC-KR bytes are not valid UTF-8.
        Refusal{"Utf8MarkBeforeEucKr", "\xef\xbb\xbf<r>\xbc\xba\xb0\xf8</r>", "not well-formed (invalid token) at line 1"},
        Refusal{"BlanksOnly", "  ", "no element found at line 1"},
        Refusal{"Unclosed", "<r><a></r>", "mismatched tag at line 1"}),
    [](const ::testing::TestParamInfo<Refusal>& info) { return std::string(info.param.what); });

TEST(XmlReader, Utf8MarkSwitchesTheReadingToUtf8) {
    // "성" in UTF-8 after the mark comes back as its UTF-8 bytes (above U+00FF), "é" as 0xE9.
    ParsedDocument parsed = parseDocument("\xef\xbb\xbf<r><a>\xec\x84\xb1</a><b>\xc3\xa9</b></r>");
    ASSERT_EQ(parsed.result, 0);
    EXPECT_EQ(std::string(parsed.list->nodes[1].value), "\xec\x84\xb1");
    EXPECT_EQ(std::string(parsed.list->nodes[2].value), "\xe9");
}

TEST(XmlReader, CharacterReferencesGiveUtf8AboveU00FF) {
    ParsedDocument parsed = parseDocument(
        "<r>"
        "<a>&#x41;</a>"
        "<k>\xc7\xd1&#xD55C;</k>"  // 한 from the document, then 한 by reference
        "<e>&#xE9;</e>"
        "<s>&#x10348;</s>"
        "<v at=\"&#xD55C;\xc7\xd1&#65;\"/>"
        "</r>");
    ASSERT_EQ(parsed.result, 0);
    std::vector<Node> expected = {
        {0, "r", ""},
        {1, "a", "A"},
        {1, "k", "\xc7\xd1\xed\x95\x9c"},  // one text: the document's bytes, then the reference's
        {1, "e", "\xe9"},          // up to U+00FF: the byte of that value
        {1, "s", "\xf0\x90\x8d\x88"},
        {1001, "at", "\xed\x95\x9c\xc7\xd1" "A"},
        {1, "v", ""},
    };
    EXPECT_EQ(nodesOf(*parsed.list), expected);
}

TEST(XmlReader, AttributeValuesAndLineEndsAreNormalised) {
    ParsedDocument parsed = parseDocument("<r a=\"1\t2\r\n3\" b=\"x&#9;y\">\r\n<c>l1\r\nl2</c></r>");
    ASSERT_EQ(parsed.result, 0);
    EXPECT_EQ(nodesOf(*parsed.list),
              (std::vector<Node>{{0, "r", ""}, {1, "c", "l1\nl2"}}));  // the root's attributes are not kept
    ParsedDocument inner = parseDocument("<r><e a=\"1\t2\r\n3\" b=\"x&#9;y\"/></r>");
    ASSERT_EQ(inner.result, 0);
    EXPECT_EQ(std::string(inner.list->nodes[1].value), "1 2 3");
    EXPECT_EQ(std::string(inner.list->nodes[2].value), "x\ty");
}

TEST(XmlReader, BodyShorterThanTwoBytesIsNotParsed) {
    for (const char* body : {"", "x", "<"}) {
        ParsedDocument parsed = parseDocument(body);
        EXPECT_EQ(parsed.result, 0) << body;
        EXPECT_EQ(parsed.list->count, 0) << body;
    }
}

// The node list and its fields: what fits is read whole, one byte more refuses the answer.
struct Capacity {
    const char* what;
    std::string body;
    int result;
};

std::string withChildren(int children) {
    std::string body = "<r>";
    for (int i = 0; i < children; ++i) body += "<c/>";
    return body + "</r>";
}

class XmlCapacity : public ::testing::TestWithParam<Capacity> {};

TEST_P(XmlCapacity, FitsOrIsRefusedWhole) {
    ClientLogCapture log("xml-capacity");
    ParsedDocument parsed = parseDocument(GetParam().body);
    EXPECT_EQ(parsed.result, GetParam().result);
    if (GetParam().result != 0) {
        EXPECT_TRUE(log.contains("regulate_data:: ")) << log.text();
    }
    for (int i = 0; i < parsed.list->count; ++i) {
        EXPECT_LT(std::strlen(parsed.list->nodes[i].name), sizeof parsed.list->nodes[i].name);
        EXPECT_LT(std::strlen(parsed.list->nodes[i].value), sizeof parsed.list->nodes[i].value);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, XmlCapacity,
    ::testing::Values(
        Capacity{"Nodes200", withChildren(199), 0}, Capacity{"Nodes201", withChildren(200), -1},
        Capacity{"Name199", "<r><p:" + repeated('n', 199) + "/></r>", 0},
        Capacity{"Name200", "<r><" + repeated('n', 200) + "/></r>", -1},
        Capacity{"QualifiedName256", "<r><" + repeated('p', 100) + ":" + repeated('n', 155) + "/></r>", -1},
        Capacity{"RootName200", "<" + repeated('n', 200) + "/>", -1},
        Capacity{"AttributeName200", "<r><e " + repeated('a', 200) + "=\"v\"/></r>", -1},
        Capacity{"AttributeValue419", "<r><e a=\"" + repeated('v', 419) + "\"/></r>", 0},
        Capacity{"AttributeValue420", "<r><e a=\"" + repeated('v', 420) + "\"/></r>", -1},
        Capacity{"Text419", "<r><e>" + repeated('t', 419) + "</e></r>", 0},
        Capacity{"Text419WithBlanks", "<r><e>   " + repeated('t', 419) + " \t </e></r>", 0},
        Capacity{"Text420", "<r><e>" + repeated('t', 420) + "</e></r>", -1},
        Capacity{"KoreanText420", "<r><e>" + repeated('\xb0', 420) + "</e></r>", -1},
        Capacity{"StrayText420", "<r><e/>" + repeated('t', 420) + "</r>", -1},
        // Joined pieces count as one text; blanks around it never count.
        Capacity{"JoinedText419", "<r><e>t" + repeat("&amp;", 418) + "</e></r>", 0},
        Capacity{"JoinedText420", "<r><e>t" + repeat("&amp;", 419) + "</e></r>", -1},
        Capacity{"Text419InBlanks", "<r><e>" + repeat(" \r\n", 2000) + repeated('t', 419) + repeat("\n\t", 2000) + "</e></r>", 0},
        Capacity{"Text419BlanksInside", "<r><e>" + repeated('t', 200) + repeated(' ', 217) + "tt</e></r>", 0},
        Capacity{"Text420BlanksInside", "<r><e>" + repeated('t', 200) + repeated(' ', 218) + "tt</e></r>", -1},
        Capacity{"TextLongerThanTheParsersBuffer", "<r><e>" + repeated('t', 3000) + "</e></r>", -1}),
    [](const ::testing::TestParamInfo<Capacity>& info) { return std::string(info.param.what); });

TEST(XmlReader, Utf8BackToDocumentBytes) {
    struct Case {
        std::string utf8;
        std::string bytes;
    };
    const Case cases[] = {
        {"", ""},
        {"abc", "abc"},
        {"\xc2\x80\xc3\xbf", "\x80\xff"},
        {"\xc2\xbc\xc2\xba", "\xbc\xba"},
        {"\xc4\x80", "\xc4\x80"},  // U+0100 keeps its UTF-8
        {"\xed\x95\x9c", "\xed\x95\x9c"},
        {"\xf0\x90\x8d\x88", "\xf0\x90\x8d\x88"},
        {"\xed\x95", "\xed\x95"},  // a cut sequence is copied as it is, never read past
    };
    for (const Case& c : cases) {
        std::vector<char> out(c.utf8.size() + 1, 'x');
        size_t written = utf8_to_document_bytes(c.utf8.data(), c.utf8.size(), out.data());
        EXPECT_EQ(std::string(out.data(), written), c.bytes);
        EXPECT_EQ(out[written], '\0');
    }
}
