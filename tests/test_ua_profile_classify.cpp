// Classification of profile documents into UAProfileInfo: result, model, properties by
// component and by section, and the record's capacities.
#include "profile_client/ua_profile.h"
#include "test_ua_profile_support.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

using namespace testsupport;

namespace {

// Values are joined in stored order with ", "; a property with no values gives an empty text.
std::string joined(const ProfileProperty& p) {
    std::string text;
    for (int v = 0; v < p.value_count; ++v) text += (v ? ", " : "") + std::string(p.values[v]);
    return text;
}

// One line per property: "C component | name = values" or "S section | component | name = values".
// Checks on the way that the name tables mirror the entries.
std::vector<std::string> describe(const UAProfileInfo& r) {
    std::vector<std::string> lines;
    // All components come first, then all sections, so lines follow that order whatever the
    // document's order.
    for (int c = 0; c < r.component_count; ++c) {
        const ProfileComponent& e = r.components[c];
        // Each name table entry must equal the name of the entry at the same index.
        EXPECT_STREQ(r.component_names[c], e.name);
        for (int p = 0; p < e.prop_count; ++p) {
            EXPECT_STREQ(e.prop_names[p], e.props[p].name);
            EXPECT_STREQ(e.props[p].component, e.name);
            // A property stored under a component has an empty section name.
            EXPECT_STREQ(e.props[p].section, "");
            lines.push_back("C " + std::string(e.name) + " | " + e.props[p].name + " = " + joined(e.props[p]));
        }
    }
    for (int s = 0; s < r.section_count; ++s) {
        const ProfileSection& e = r.sections[s];
        EXPECT_STREQ(r.section_names[s], e.name);
        for (int p = 0; p < e.prop_count; ++p) {
            EXPECT_STREQ(e.prop_names[p], e.props[p].name);
            // A section's properties carry the section's name, and the line also prints the
            // component they were read under.
            EXPECT_STREQ(e.props[p].section, e.name);
            lines.push_back("S " + std::string(e.name) + " | " + e.props[p].component + " | " + e.props[p].name + " = " +
                            joined(e.props[p]));
        }
    }
    return lines;
}

// Small documents of the profile server's shape.
std::string document(const std::string& description, const std::string& result = "<Result code=\"0\">ok</Result>") {
    // The default Result gives code 0 and message "ok"; an empty description leaves no components.
    return "<p:Info xmlns:p=\"urn:p\">" + result + "<Description>" + description + "</Description></p:Info>";
}
// The component's ID sits on a Description nested inside the component element.
std::string component(const std::string& id, const std::string& properties) {
    return "<component><Description ID=\"" + id + "\">" + properties + "</Description></component>";
}
// A section is a Description with an ID placed among a component's properties.
std::string section(const std::string& id, const std::string& properties) {
    return "<Description ID=\"" + id + "\">" + properties + "</Description>";
}
std::string property(const std::string& name, const std::string& value) {
    return "<" + name + ">" + value + "</" + name + ">";
}
// A list value is a Bag of li items, each item one value.
std::string listProperty(const std::string& name, const std::vector<std::string>& items) {
    std::string bag;
    for (const std::string& item : items) bag += "<li>" + item + "</li>";
    return "<" + name + "><Bag>" + bag + "</Bag></" + name + ">";
}
// This makes properties stem0, stem1 and so on up to count-1, each holding "v"; for example ("P",
// 3) gives P0, P1, P2.
std::string numbered(const std::string& stem, int count) {
    std::string text;
    for (int i = 0; i < count; ++i) text += property(stem + std::to_string(i), "v");
    return text;
}

std::unique_ptr<UAProfileInfo> classified(const std::string& body) {
    // Starting at -99 means the check fails unless classifyDocument writes 0 to result.
    int result = -99;
    std::unique_ptr<UAProfileInfo> record = classifyDocument(body, &result);
    EXPECT_EQ(result, 0);
    return record;
}

}  // namespace

TEST(ClassifyXml, RealisticProfileWithComponentsSectionAndLists) {
    std::unique_ptr<UAProfileInfo> r = classified(fixture("profile_full.xml"));
    EXPECT_EQ(r->result_code, 0);
    EXPECT_STREQ(r->result_msg, kSuccessEucKr);
    EXPECT_STREQ(getModel(r.get()), "KX-100");
    std::vector<std::string> expected = {
        "C HardwarePlatform | Vendor = \xc7\xd1\xba\xfb\xc0\xfc\xc0\xda",  // 한빛전자
        "C HardwarePlatform | Model = KX-100",
        "C HardwarePlatform | ScreenSize = 240x320",
        "C HardwarePlatform | Keyboard = PhoneKeypad",
        "C SoftwarePlatform | CcppAccept = text/html, image/png, audio/midi",
        "C SoftwarePlatform | CcppAccept-Charset = EUC-KR, UTF-8",  // items carrying an attribute
        "C SoftwarePlatform | OSName = \xb8\xf0\xb9\xd9\xc0\xcf OS",   // 모바일 OS
        // component 부가기능 with the value 화음 64
        "C \xba\xce\xb0\xa1\xb1\xe2\xb4\xc9 | Melody = \xc8\xad\xc0\xbd 64",
        // section of BrowserUA: 표준 브라우저; after the section ended its component's
        // properties still go to the section
        "S Browser1 | BrowserUA | BrowserName = \xc7\xa5\xc1\xd8 \xba\xea\xb6\xf3\xbf\xec\xc0\xfa",
        "S Browser1 | BrowserUA | HtmlVersion = 3.2, 4.0",
        "S Browser1 | BrowserUA | FramesCapable = No",
    };
    EXPECT_EQ(describe(*r), expected);
    // Three components are counted, the three listed above. BrowserUA makes no component entry,
    // since all its properties went to the section.
    EXPECT_EQ(r->component_count, 3);
    EXPECT_EQ(r->section_count, 1);
}

TEST(ClassifyXml, ResultCodeAndMessage) {
    struct Case {
        std::string result;
        int code;
        std::string message;
    };
    // The code comes from the Result's last attribute, whatever its name, so status="-302"
    // overrides code="1". Leading blanks and a sign are accepted and trailing junk is dropped ("
    // +17abc" gives 17). A non-number gives 0, and an overflowing number stops at 2147483647.
    const Case cases[] = {
        {"<Result any=\"0\">\xbc\xba\xb0\xf8</Result>", 0, kSuccessEucKr},
        {"<Result>ok</Result>", 0, "ok"},  // no attribute: the code stays 0
        {"<Result code=\"1\" status=\"-302\">x</Result>", -302, "x"},  // the last attribute
        {"<Result code=\" +17abc\">x</Result>", 17, "x"},
        {"<Result code=\"none\">x</Result>", 0, "x"},
        {"<Result code=\"99999999999\">x</Result>", 2147483647, "x"},
        {"<Result code=\"7\"/>", 7, ""},
    };
    for (const Case& c : cases) {
        std::unique_ptr<UAProfileInfo> r = classified("<r>" + c.result + "</r>");
        EXPECT_EQ(r->result_code, c.code) << c.result;
        EXPECT_EQ(std::string(r->result_msg), c.message) << c.result;
        // A document with only a Result has no components and an empty model.
        EXPECT_EQ(r->component_count, 0);
        EXPECT_STREQ(r->model, "");
    }
    std::unique_ptr<UAProfileInfo> failure = classified(fixture("profile_failure_result.xml"));
    EXPECT_EQ(failure->result_code, -302);
    // "등록되지 않은 번호입니다."
    EXPECT_STREQ(failure->result_msg,
                 "\xb5\xee\xb7\xcf\xb5\xc7\xc1\xf6 \xbe\xca\xc0\xba \xb9\xf8\xc8\xa3\xc0\xd4\xb4\xcf\xb4\xd9.");
}

TEST(ClassifyXml, NamespacePrefixesPlayNoPart) {
    // The same document with and without namespace prefixes on elements and attributes must be
    // described alike.
    std::string plain = document(component("Hw", property("Model", "KX-1") + listProperty("Keys", {"a", "b"})));
    std::string prefixed =
        "<c:Info xmlns:c=\"urn:c\" xmlns:r=\"urn:r\" xmlns:f=\"urn:f\"><c:Result r:code=\"0\">ok</c:Result>"
        "<r:Description><f:component><r:Description r:ID=\"Hw\"><f:Model>KX-1</f:Model>"
        "<f:Keys><r:Bag><r:li>a</r:li><r:li>b</r:li></r:Bag></f:Keys></r:Description></f:component>"
        "</r:Description></c:Info>";
    std::unique_ptr<UAProfileInfo> a = classified(plain);
    std::unique_ptr<UAProfileInfo> b = classified(prefixed);
    EXPECT_EQ(describe(*a), describe(*b));
    EXPECT_STREQ(b->model, "KX-1");
}

TEST(ClassifyXml, LaterModelWinsAndBothAreStored) {
    std::unique_ptr<UAProfileInfo> r =
        classified(document(component("A", property("Model", "first")) + component("B", property("Model", "second"))));
    // Each Model property overwrites the model, so the last one read wins, while both stay stored
    // under their components.
    EXPECT_STREQ(r->model, "second");
    EXPECT_EQ(describe(*r), (std::vector<std::string>{"C A | Model = first", "C B | Model = second"}));
}

// The parser splits a text at every reference and at the end of its buffer: the model
// and the property's value are the whole text all the same.
TEST(ClassifyXml, ModelSplitByTheParserIsWhole) {
    struct Case {
        std::string xml;
        std::string model;
    };
    // Each reference is decoded and the pieces joined. Blanks and line breaks around the text are
    // dropped, as the long padded cases show, where the padding pushes the text past the parser's
    // buffer end.
    const Case cases[] = {
        {"R&amp;D M11", "R&D M11"},
        {"A&#xC0;B", "A\xc0" "B"},
        {"&lt;x&gt;", "<x>"},
        {"\xc7\xd1&#x41;\xba\xfb KX-200", "\xc7\xd1" "A\xba\xfb KX-200"},  // 한A빛 KX-200
        {"\xc7\xd1&#xD55C;\xba\xfb", "\xc7\xd1\xed\x95\x9c\xba\xfb"},
        {std::string(1020, ' ') + "\xc7\xd1\xba\xfb KX-200\r\n  ", "\xc7\xd1\xba\xfb KX-200"},
        {std::string(1021, '\n') + "KX-100 long name", "KX-100 long name"},
    };
    for (const Case& c : cases) {
        // The property is written as prf:Model; the prefix is dropped, so it still sets the model.
        std::unique_ptr<UAProfileInfo> r = classified(document(component("Hw", property("prf:Model", c.xml))));
        EXPECT_EQ(std::string(r->model), c.model);
        EXPECT_EQ(describe(*r), (std::vector<std::string>{"C Hw | Model = " + c.model}));
    }
}

TEST(ClassifyXml, SectionLastsUntilTheNextComponentDescription) {
    // Section S opens inside A and stays open after its Description closes, so P2 goes to S. Only
    // component B's description ends it, so P3 goes to B.
    std::unique_ptr<UAProfileInfo> r = classified(document(
        component("A", property("P0", "x") + section("S", property("P1", "y")) + property("P2", "z")) +
        component("B", property("P3", "w"))));
    EXPECT_EQ(describe(*r), (std::vector<std::string>{"C A | P0 = x", "C B | P3 = w", "S S | A | P1 = y",
                                                      "S S | A | P2 = z"}));
}

TEST(ClassifyXml, ComponentSeenAgainContinuesItsEntry) {
    // Meeting A again reuses its entry. Values of an existing property are appended (P becomes "1,
    // 1"), and new properties are added after the old ones.
    std::unique_ptr<UAProfileInfo> r = classified(document(
        component("A", property("P", "1") + property("Q", "2")) + component("B", property("P", "3")) +
        component("A", property("P", "1") + property("R", "4"))));
    EXPECT_EQ(describe(*r), (std::vector<std::string>{"C A | P = 1, 1", "C A | Q = 2", "C A | R = 4",
                                                      "C B | P = 3"}));
}

TEST(ClassifyXml, UnexpectedShapesAreLoggedAndSkipped) {
    ClientLogCapture log("classify-format");
    std::unique_ptr<UAProfileInfo> r = classified(
        "<r><Result code=\"0\">ok</Result><Extra>e</Extra><Description>"
        "<notcomponent/>"
        "<component><Other/><Description><P>orphan</P></Description></component>"
        + component("A", "<Description><Q>q</Q></Description><L><Bag><li/></Bag></L>" + property("R", "r")) +
        "</Description></r>");
    // Depth counts from 0 at the root, so Extra directly under the root is depth 1.
    EXPECT_TRUE(log.contains("classify_xml:: \xc7\xfc\xbd\xc4 \xbf\xc0\xb7\xf9 depth(1), name(Extra), value(e)"));
    EXPECT_TRUE(log.contains("depth(2), name(notcomponent), value()"));
    EXPECT_TRUE(log.contains("depth(3), name(Other), value()"));
    EXPECT_TRUE(log.contains("depth(3), name(Description), value()"));  // no identifying attribute
    EXPECT_TRUE(log.contains("depth(4), name(Description), value()"));
    // A level-6 item with neither an attribute nor text: "불필요 확인".
    EXPECT_TRUE(log.contains("classify_xml:: \xba\xd2\xc7\xca\xbf\xe4 \xc8\xae\xc0\xce. depth(6), name(li), value()"));
    // The attribute-less descriptions changed nothing: the first left the component empty,
    // the second opened no section, so its property one level deeper is no property.
    EXPECT_EQ(describe(*r), (std::vector<std::string>{"C  | P = orphan", "C A | R = r"}));
}

// The record's capacities: what fits is stored whole, one more refuses the answer.
struct Capacity {
    // This names the instance; the last argument of the instantiation turns it into the test's
    // name.
    const char* what;
    std::string body;
    // The expected result is 0 when the body fits and -1 when it is refused.
    int result;
};

std::string components(int count) {
    std::string text;
    for (int i = 0; i < count; ++i) text += component("C" + std::to_string(i), property("P", "v"));
    return text;
}
std::string sections(int count) {
    std::string text;
    for (int i = 0; i < count; ++i) text += section("S" + std::to_string(i), property("P", "v"));
    // All sections go inside one component A, so the count tested is sections within one
    // component.
    return component("A", text);
}
std::vector<std::string> items(int count) { return std::vector<std::string>(static_cast<size_t>(count), "v"); }
std::string text(size_t n) { return std::string(n, 'x'); }
// Each "&amp;" decodes to one character, so "x" plus n of them is n+1 characters after decoding.
std::string amps(size_t n) {
    std::string text;
    for (size_t i = 0; i < n; ++i) text += "&amp;";
    return text;
}

class ClassifyCapacity : public ::testing::TestWithParam<Capacity> {};

TEST_P(ClassifyCapacity, FitsOrIsRefusedWhole) {
    ClientLogCapture log("classify-capacity");
    int result = -99;
    // The record is dropped; only the result and, on refusal, the log line are checked.
    classifyDocument(GetParam().body, &result);
    EXPECT_EQ(result, GetParam().result);
    if (GetParam().result != 0) {
        EXPECT_TRUE(log.contains("classify_xml:: ")) << log.text();
    }
}

// Each pair sits on one limit: 10 components, 40 properties per component, 40 values per list, 30
// sections, and 10 properties per section. In bytes the limits are 127 for the model, 99 for the
// result message, 49 for a component ID, 199 for a section ID, 39 for a property name and 199 for
// a value. The JoinedModel pair shows the model is measured after decoding: x plus 127 ampersands
// is 128 and is refused.
INSTANTIATE_TEST_SUITE_P(
    Table, ClassifyCapacity,
    ::testing::Values(
        Capacity{"Components10", document(components(10)), 0},
        Capacity{"Components11", document(components(11)), -1},
        Capacity{"Properties40", document(component("A", numbered("P", 40))), 0},
        Capacity{"Properties41", document(component("A", numbered("P", 41))), -1},
        Capacity{"Values40", document(component("A", listProperty("L", items(40)))), 0},
        Capacity{"Values41", document(component("A", listProperty("L", items(41)))), -1},
        Capacity{"Sections30", document(sections(30)), 0},
        Capacity{"Sections31", document(sections(31)), -1},
        Capacity{"SectionProperties10", document(component("A", section("S", numbered("P", 10)))), 0},
        Capacity{"SectionProperties11", document(component("A", section("S", numbered("P", 11)))), -1},
        Capacity{"Model127", document(component("A", property("Model", text(127)))), 0},
        Capacity{"Model128", document(component("A", property("Model", text(128)))), -1},
        Capacity{"JoinedModel127", document(component("A", property("Model", "x" + amps(126)))), 0},
        Capacity{"JoinedModel128", document(component("A", property("Model", "x" + amps(127)))), -1},
        Capacity{"ResultMsg99", document("", "<Result>" + text(99) + "</Result>"), 0},
        Capacity{"ResultMsg100", document("", "<Result>" + text(100) + "</Result>"), -1},
        Capacity{"ComponentId49", document(component(text(49), property("P", "v"))), 0},
        Capacity{"ComponentId50", document(component(text(50), property("P", "v"))), -1},
        Capacity{"SectionId199", document(component("A", section(text(199), property("P", "v")))), 0},
        Capacity{"SectionId200", document(component("A", section(text(200), property("P", "v")))), -1},
        Capacity{"PropertyName39", document(component("A", property(text(39), "v"))), 0},
        Capacity{"PropertyName40", document(component("A", property(text(40), "v"))), -1},
        Capacity{"Value199", document(component("A", property("P", text(199)))), 0},
        Capacity{"Value200", document(component("A", property("P", text(200)))), -1},
        Capacity{"ItemAttribute200", document(component("A", "<L><Bag><li r=\"" + text(200) + "\"/></Bag></L>")), -1}),
    [](const ::testing::TestParamInfo<Capacity>& info) { return std::string(info.param.what); });
