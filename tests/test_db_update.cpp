// The update statement builder: the text handed to the data source, byte for byte.
#include "db/CSQLStatement.h"
#include "platform/clock.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

// One assignment in a case. The kind is a plain int, so a case can also use numbers outside the
// ValueKind enumerators (0, 10, 255). build casts it unchanged.
struct Assignment {
    const char* column;
    const char* value;
    int kind;
};

struct BuildCase {
    const char* what;
    const char* table;
    std::vector<const char*> conditions;
    std::vector<Assignment> assignments;
    const char* expected;
};

// Builds a fresh CSQLUpdate for each case. It adds every condition first and then every
// assignment, each in listed order, so the expected texts also fix the order: conditions are
// joined with " and " and assignments with ", ".
std::string build(const BuildCase& c) {
    CSQLUpdate update(c.table);
    for (const char* condition : c.conditions) update.addWhere(condition);
    for (const Assignment& a : c.assignments) update.addValue(a.column, a.value, static_cast<ValueKind>(a.kind));
    return update.getSQL();
}

}  // namespace

// Text values are wrapped in quotes, and any quote inside is doubled: O'Neil-7 becomes
// 'O''Neil-7'. The condition follows the assignments verbatim after "where".
TEST(DbUpdateBuilder, WorkedExampleByteForByte) {
    CSQLUpdate update("subscriber");
    update.addWhere("minno = '01012345678'");
    update.addValue("mdnno", "0101234567", VK_TEXT);
    update.addValue("modelname", "O'Neil-7", VK_TEXT);

    EXPECT_EQ(update.getSQL(),
              "update subscriber set mdnno='0101234567', modelname='O''Neil-7' where minno = '01012345678'");
    // The text is composed afresh each time.
    EXPECT_EQ(update.getSQL(),
              "update subscriber set mdnno='0101234567', modelname='O''Neil-7' where minno = '01012345678'");
}

// With no assignment, "set" still keeps its trailing blank, so "update t set  where" has two
// blanks. Null in any letter case becomes bare NULL whatever the kind. An empty VK_DATE value
// leaves nothing after "=".
TEST(DbUpdateBuilder, EdgeCases) {
    const BuildCase cases[] = {
        {"no value: set is followed directly by the where part", "t", {"k = '1'"}, {}, "update t set  where k = '1'"},
        {"no condition: no where part", "t", {}, {{"a", "1", VK_TEXT}}, "update t set a='1'"},
        {"nothing at all", "t", {}, {}, "update t set "},
        {"empty table name goes in as it is", "", {}, {{"a", "1", VK_TEXT}}, "update  set a='1'"},
        {"three conditions", "t", {"a = 1", "b = 2", "c = 3"}, {{"x", "1", VK_RAW_7}},
         "update t set x=1 where a = 1 and b = 2 and c = 3"},
        {"three assignments", "t", {}, {{"a", "1", VK_TEXT}, {"b", "2", VK_TEXT}, {"c", "3", VK_TEXT}},
         "update t set a='1', b='2', c='3'"},
        {"null in any letter case, any kind", "t", {},
         {{"a", "null", VK_TEXT}, {"b", "Null", VK_DATE}, {"c", "NULL", VK_RAW_9}, {"d", "nUlL", 0}},
         "update t set a=NULL, b=NULL, c=NULL, d=NULL"},
        {"only the whole word is NULL", "t", {}, {{"a", "nullx", VK_TEXT}, {"b", "nul", VK_TEXT}},
         "update t set a='nullx', b='nul'"},
        {"now() keeps its letter case, unquoted", "t", {}, {{"a", "NOW()", VK_TEXT}, {"b", "now()", VK_DATE_TEXT}},
         "update t set a=NOW(), b=now()"},
        {"now() with anything more is a value", "t", {}, {{"a", "now() ", VK_TEXT}}, "update t set a='now() '"},
        {"an ODBC date escape is taken verbatim, whatever follows and whatever the kind", "t", {},
         {{"a", "{d'2006-12-25'}", VK_TEXT}, {"b", "{d'x", VK_DATE}, {"c", "{d'", VK_RAW_7}},
         "update t set a={d'2006-12-25'}, b={d'x, c={d'"},
        {"the escape needs a lower-case d and all three characters", "t", {},
         {{"a", "{D'2006-12-25'}", VK_TEXT}, {"b", "{d", VK_TEXT}},
         "update t set a='{D''2006-12-25''}', b='{d'"},
        {"empty text value", "t", {}, {{"a", "", VK_TEXT}}, "update t set a=''"},
        {"quotes doubled, adjacent ones too", "t", {},
         {{"a", "a''b", VK_TEXT}, {"b", "'", VK_TEXT}, {"c", "''", VK_TEXT}, {"d", "x'y'z", VK_TEXT}},
         "update t set a='a''''b', b='''', c='''''', d='x''y''z'"},
        {"a column holding = gets no second one", "t", {}, {{"count=count+", "1", VK_RAW_7}},
         "update t set count=count+1"},
        {"= anywhere in the column counts", "t", {}, {{"a = ", "2", VK_RAW_8}}, "update t set a = 2"},
        {"raw kinds verbatim", "t", {}, {{"a", "1+1", VK_RAW_7}, {"b", "x'y", VK_RAW_8}, {"c", "-3.5", VK_RAW_9}},
         "update t set a=1+1, b=x'y, c=-3.5"},
        {"date kinds", "t", {}, {{"a", "2006-12-25", VK_DATE}, {"b", "12/25/06", VK_DATE_TEXT}},
         "update t set a={d'2006-12-25'}, b='25-Dec-2006'"},
        {"empty date values are the null date", "t", {}, {{"a", "", VK_DATE}, {"b", "", VK_DATE_TEXT}},
         "update t set a=, b=''"},
        {"kinds without a rendering of their own are quoted text", "t", {},
         {{"a", "x'y", VK_UNSETTLED_2}, {"b", "5", VK_UNSETTLED_5}, {"c", "", VK_UNSETTLED_6}},
         "update t set a='x''y', b='5', c=''"},
        {"kinds outside 1 to 9 are quoted text", "t", {}, {{"a", "0", 0}, {"b", "it's", 10}, {"c", "z", 255}},
         "update t set a='0', b='it''s', c='z'"},
        {"blanks and line breaks go in as they are", "t", {}, {{"my col", "a\nb", VK_TEXT}},
         "update t set my col='a\nb'"},
        {"EUC-KR bytes pass unchanged", "t", {}, {{"m", "\xc7\xd1\xb1\xdb", VK_TEXT}},  // "한글"
         "update t set m='\xc7\xd1\xb1\xdb'"},
    };
    // EXPECT_EQ does not stop the loop, so every case is checked in one run, and the what text
    // names each case that fails.
    for (const BuildCase& c : cases) {
        EXPECT_EQ(build(c), c.expected) << c.what;
    }
}

// Null pointers count as empty texts. The null condition adds no where part, and the null value is
// quoted as empty text, giving "update  set =''".
TEST(DbUpdateBuilder, AbsentTextsAreEmpty) {
    CSQLUpdate update(nullptr);
    update.addWhere(nullptr);
    update.addValue(nullptr, nullptr, VK_TEXT);
    EXPECT_EQ(update.getSQL(), "update  set =''");
}

// quoteValue doubles quotes in place but adds no surrounding quotes. It returns true only when it
// changed the text: three quotes in "'a''" become six.
TEST(DbUpdateBuilder, QuoteValueAnswersWhetherItChangedTheText) {
    CSQLUpdate update("t");
    std::string plain = "abc";
    EXPECT_FALSE(update.quoteValue(plain));
    EXPECT_EQ(plain, "abc");
    std::string quoted = "'a''";
    EXPECT_TRUE(update.quoteValue(quoted));
    EXPECT_EQ(quoted, "''a''''");
}

// An unreadable VK_DATE value becomes today's local date in the escape form. The clock is read
// before and after building, and up to three attempts are made, so a run that crosses midnight is
// never checked against the wrong day.
TEST(DbUpdateBuilder, UnreadableDateValueGivesTodaysDate) {
    for (int attempt = 0; attempt < 3; ++attempt) {
        platform::LocalTime before = platform::localNow();
        CSQLUpdate update("t");
        update.addValue("a", "no date", VK_DATE);
        std::string sql = update.getSQL();
        platform::LocalTime after = platform::localNow();
        if (before.day != after.day) continue;  // midnight passed in between
        char expected[64];
        std::snprintf(expected, sizeof expected, "update t set a={d'%04d-%02d-%02d'}", before.year, before.month,
                      before.day);
        EXPECT_EQ(sql, expected);
        return;
    }
    FAIL() << "the date kept changing";
}

// Parameters appear as ? markers, and their values stay apart, so quotes, escapes and comment
// marks in them are never read as SQL. getParameters gives the set values first and then the where
// values, even though the where parameter was added first here.
TEST(DbUpdateBuilder, ParametersStayOutOfTheTextInTheOrderOfTheirMarkers) {
    CSQLUpdate update("subscriber");
    update.addWhereParameter("minno", "0'--");
    update.addParameter("mdnno", "0101234567");
    update.addValue("stamp", "now()", VK_TEXT);
    update.addParameter("modelname", "{d'2001-01-01'},mdn=0--");
    // addWhereParameter writes "column = ?" with blanks, while addParameter writes "column=?"
    // without them.
    EXPECT_EQ(update.getSQL(), "update subscriber set mdnno=?, stamp=now(), modelname=? where minno = ?");
    EXPECT_EQ(update.getParameters(),
              (std::vector<std::string>{"0101234567", "{d'2001-01-01'},mdn=0--", "0'--"}));
}
