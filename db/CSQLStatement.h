// Text builders for SQL statements: values go in as literals, never as parameters.
#pragma once
#include <cstdint>
#include <string>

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
};

class CSQLUpdate : public CSQLStatement {
public:
    explicit CSQLUpdate(const char* table);
    ~CSQLUpdate() override;

    // Appends "column=value" (no "=" added when the column text holds one already).
    void addValue(const char* column, const char* value, ValueKind kind);

    // update <table> set <assignments>[ where <conditions>]
    std::string getSQL();

private:
    std::string renderValue(const std::string& value, ValueKind kind) const;

    std::string assignments_;
};
