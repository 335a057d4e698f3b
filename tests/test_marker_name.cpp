/*
 * Checks the functions that read a marker file's name: the title taken from a path, the title
 * split into a table name, three column names and a number, the number normalised, and the two
 * character checks for identifiers and for numbers sent in a request. Each test runs a table of
 * cases through one function. The failure message is the input, so a failing row is easy to find.
 */
#include "sync/marker_name.h"

#include <gtest/gtest.h>

// The title is the text after the last separator, up to the last '.'. A name with no '.' gives an
// empty title, even when a folder in the path has one ("in.d").
TEST(MarkerName, TitleIsTheNameWithoutFolderAndLastExtension) {
    struct Case {
        const char* path;
        char separator;
        const char* title;
    };
    const Case cases[] = {
        {"D:\\in\\member_phone_mdn_model_01101234567.msg", '\\', "member_phone_mdn_model_01101234567"},
        {"/var/in/a_b_c_d_e.x.msg", '/', "a_b_c_d_e.x"},
        {"a_b_c_d_e.msg", '/', "a_b_c_d_e"},
        {"/var/in.d/noextension", '/', ""},
    };
    for (const Case& c : cases) EXPECT_EQ(markerTitle(c.path, c.separator), c.title) << c.path;
}

// The first four underscores end the table, key, mdn and model fields. Everything after the fourth
// underscore, including more underscores or dots, is the number, and it may be empty. An empty
// field before the fourth underscore fails, as in "_a_b_c_d" or "a__b_c_d". Fewer than four
// underscores also fails.
TEST(MarkerName, FieldsSplitAtTheFirstFourUnderscores) {
    struct Case {
        const char* title;
        bool ok;
        const char* table;
        const char* key;
        const char* mdn;
        const char* model;
        const char* min;
    };
    const Case cases[] = {
        {"member_phone_mdn_model_01101234567", true, "member", "phone", "mdn", "model", "01101234567"},
        {"a_b_c_d_e_f", true, "a", "b", "c", "d", "e_f"},
        {"a_b_c_d_", true, "a", "b", "c", "d", ""},
        {"a_b_c_d_e.x", true, "a", "b", "c", "d", "e.x"},
        {"_a_b_c_d", false, "", "", "", "", ""},
        {"a__b_c_d", false, "", "", "", "", ""},
        {"a_b_c_d", false, "", "", "", "", ""},
        {"", false, "", "", "", "", ""},
    };
    for (const Case& c : cases) {
        MarkerName name;
        ASSERT_EQ(parseMarkerTitle(c.title, name), c.ok) << c.title;
        if (!c.ok) continue;
        EXPECT_EQ(name.table, c.table);
        EXPECT_EQ(name.keyColumn, c.key);
        EXPECT_EQ(name.mdnColumn, c.mdn);
        EXPECT_EQ(name.modelColumn, c.model);
        EXPECT_EQ(name.min, c.min);
    }
}

// Only 11-character numbers change. If the 4th character is '0' it is removed ("01101234567" gives
// "0111234567"). Otherwise a leading '0' is removed. Numbers of 10 or 12 characters, and the empty
// one, pass unchanged.
TEST(MarkerName, NumberNormalisation) {
    struct Case {
        const char* min;
        const char* normalized;
    };
    const Case cases[] = {
        {"01101234567", "0111234567"},    // 4th character "0" removed
        {"01612345678", "1612345678"},    // else the leading "0"
        {"11612345678", "11612345678"},  // neither
        {"0111234567", "0111234567"},    // 10 characters: unchanged
        {"001101234567", "001101234567"},
        {"", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(normalizeMin(c.min), c.normalized) << c.min;
}

// Dots, '$', '#', '@', digits and bytes above 0x7F are accepted. Empty text, whitespace, quotes
// and operator or separator punctuation are refused.
TEST(MarkerName, OnlyPlainIdentifiersNameTablesAndColumns) {
    const char* accepted[] = {"member", "dbo.member", "col$1", "#temp", "@x", "\xC8\xB8\xBF\xF8", "A9"};
    const char* refused[] = {"", "a b", "a;drop", "a'b", "a=b", "a-b", "a(b)", "a\tb", "a\"b", "a,b"};
    for (const char* s : accepted) EXPECT_TRUE(isPlainIdentifier(s)) << s;
    for (const char* s : refused) EXPECT_FALSE(isPlainIdentifier(s)) << s;
}

// Empty text, '_', '.', an apostrophe, '-' and '~' pass. Space, CR/LF, '"', '&', '#', '?', '%',
// '/', '\', '+', ';', '=', DEL and bytes above 0x7F are refused.
TEST(MarkerName, OnlyRequestSafeNumbersAreSent) {
    const char* accepted[] = {"0111234567", "", "e_f", "e.x", "O'Neil", "a-b~c"};
    const char* refused[] = {"1 2",  "1\r\n", "1\"", "1&mdn=2", "1#x", "1?x", "1%20", "1/../x",
                             "1\\x", "1+2",   "1;2", "\xBC\xBA", "1\x7f", "1=2"};
    for (const char* s : accepted) EXPECT_TRUE(isRequestSafeNumber(s)) << s;
    for (const char* s : refused) EXPECT_FALSE(isRequestSafeNumber(s)) << s;
}
