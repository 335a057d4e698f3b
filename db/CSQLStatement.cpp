/*
 * Builds an update statement's text piece by piece. Each assignment and condition is appended to a
 * string as it is added. Literal values are rendered by their kind, and outside values become '?'
 * with their texts kept in order. getSQL joins table, assignments and conditions. getParameters
 * lists assignment parameters before condition ones, which is the order of their markers in that
 * text. A null C string counts as an empty text throughout.
 */
#include "db/CSQLStatement.h"

#include "db/CDate.h"

namespace {

std::string textOf(const char* text) { return text ? std::string(text) : std::string(); }

// Case folding is ASCII only, and the match holds only when both texts end together, so "nullx"
// and "nul" do not match "NULL".
bool equalsIgnoringCase(const std::string& text, const char* expected) {
    size_t i = 0;
    for (; i < text.size() && expected[i] != '\0'; ++i) {
        unsigned char a = static_cast<unsigned char>(text[i]);
        unsigned char b = static_cast<unsigned char>(expected[i]);
        if (a >= 'A' && a <= 'Z') a = static_cast<unsigned char>(a - 'A' + 'a');
        if (b >= 'A' && b <= 'Z') b = static_cast<unsigned char>(b - 'A' + 'a');
        if (a != b) return false;
    }
    return i == text.size() && expected[i] == '\0';
}

}  // namespace

CSQLStatement::CSQLStatement() = default;

CSQLStatement::~CSQLStatement() = default;

void CSQLStatement::addWhere(const char* condition) {
    if (!where_.empty()) where_ += " and ";
    where_ += textOf(condition);
}

void CSQLStatement::addWhereParameter(const char* column, const char* value) {
    addWhere((textOf(column) + " = ?").c_str());
    whereParameters_.push_back(textOf(value));
}

std::vector<std::string> CSQLStatement::getParameters() const { return whereParameters_; }

bool CSQLStatement::quoteValue(std::string& text) const {
    if (!text_.doubleQuotes || text.find('\'') == std::string::npos) return false;
    // Each insert puts a second quote before the one found, so the search resumes two places on,
    // past the pair: "O'Hara" becomes "O''Hara" and "''" becomes "''''".
    for (size_t at = text.find('\''); at != std::string::npos; at = text.find('\'', at + 2)) {
        text.insert(at, 1, '\'');
    }
    return true;
}

CSQLUpdate::CSQLUpdate(const char* table) { text_.table = textOf(table); }

CSQLUpdate::~CSQLUpdate() = default;

void CSQLUpdate::addValue(const char* column, const char* value, ValueKind kind) {
    appendColumn(textOf(column));
    assignments_ += renderValue(textOf(value), kind);
}

void CSQLUpdate::addParameter(const char* column, const char* value) {
    appendColumn(textOf(column));
    assignments_ += '?';
    valueParameters_.push_back(textOf(value));
}

void CSQLUpdate::appendColumn(const std::string& column) {
    if (!assignments_.empty()) assignments_ += ", ";
    assignments_ += column;
    // A column text that already holds '=' is taken as complete up to its value: "n=n+" with value
    // "1" of kind VK_RAW_7 gives "n=n+1".
    if (column.find('=') == std::string::npos) assignments_ += '=';
}

std::vector<std::string> CSQLUpdate::getParameters() const {
    std::vector<std::string> all = valueParameters_;
    all.insert(all.end(), whereParameters_.begin(), whereParameters_.end());
    return all;
}

std::string CSQLUpdate::renderValue(const std::string& value, ValueKind kind) const {
    // These three bypass the kind: NULL in any case is written unquoted, a text starting with
    // "{d'" (case-sensitive) is written as given, and so is "now()" in any case.
    if (equalsIgnoringCase(value, "NULL")) return "NULL";
    if (value.compare(0, 3, "{d'") == 0) return value;
    if (equalsIgnoringCase(value, "now()")) return value;
    switch (kind) {
        case VK_DATE:
            return CDate(value.c_str()).format(9);
        case VK_DATE_TEXT:
            return "'" + CDate(value.c_str()).format(13) + "'";
        case VK_RAW_7:
        case VK_RAW_8:
        case VK_RAW_9:
            return value;
        default: {
            // Text, and every kind without a rendering of its own: a quoted literal is
            // valid for any value and cannot end early, so the statement stays whole
            // and the data source judges the value.
            std::string quoted = value;
            quoteValue(quoted);
            return "'" + quoted + "'";
        }
    }
}

std::string CSQLUpdate::getSQL() {
    // Rebuilt from the parts on each call and kept in text_.sql.
    text_.sql = "update " + text_.table + " set " + assignments_;
    if (!where_.empty()) text_.sql += " where " + where_;
    return text_.sql;
}
