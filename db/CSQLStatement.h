// Text builders for SQL statements: the program's own values go in as literals; values
// from outside the program go in as parameter markers, their texts kept aside.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

// How addValue writes a value (values that are NULL, "now()" or an ODBC date escape
// bypass the kind).
enum ValueKind : uint8_t {
    VK_TEXT = 1,          // 'text', quotes doubled
    VK_UNSETTLED_2 = 2,   // as VK_TEXT (see addValue)
    VK_DATE = 3,          // {d'yyyy-mm-dd'}
    VK_DATE_TEXT = 4,     // 'dd-Mon-yyyy'
    VK_UNSETTLED_5 = 5,   // as VK_TEXT
    VK_UNSETTLED_6 = 6,   // as VK_TEXT
    VK_RAW_7 = 7,         // verbatim
    VK_RAW_8 = 8,         // verbatim
    VK_RAW_9 = 9,         // verbatim
};

class CSQLStatement {
public:
    CSQLStatement();
    virtual ~CSQLStatement();

    // Appends a complete condition; conditions are joined by " and ".
    void addWhere(const char* condition);
    // Appends the condition "column = ?" whose value is bound as a parameter.
    void addWhereParameter(const char* column, const char* value);

    // The parameters of the statement's '?' markers, in the order of the markers.
    virtual std::vector<std::string> getParameters() const;

    // Doubles every single quote in place; false when nothing was changed.
    bool quoteValue(std::string& text) const;

protected:
    struct Text {
        bool doubleQuotes = true;
        std::string table;
        std::string sql;
    };
    Text text_;
    std::string where_;
    std::vector<std::string> whereParameters_;
};

class CSQLUpdate : public CSQLStatement {
public:
    explicit CSQLUpdate(const char* table);
    ~CSQLUpdate() override;

    // Appends "column=value" (no "=" added when the column text holds one already).
    void addValue(const char* column, const char* value, ValueKind kind);
    // Appends "column=?": the value is bound as a parameter, never read as SQL.
    void addParameter(const char* column, const char* value);

    // The assignments' parameters, then the conditions'.
    std::vector<std::string> getParameters() const override;

    // update <table> set <assignments>[ where <conditions>]
    std::string getSQL();

private:
    std::string renderValue(const std::string& value, ValueKind kind) const;
    void appendColumn(const std::string& column);

    std::string assignments_;
    std::vector<std::string> valueParameters_;
};
