// The reasons the failure lines give: the driver's diagnostic never shows a password.
#include "db/CSQLException.h"
#include "sync/failure_reasons.h"

#include <gtest/gtest.h>

#include <string>

// Values after PWD, pwd, Password and NEWPWD are masked up to ";" or through a braced block, so
// "pwd={a;b}c" keeps only "c"; the given password is masked wherever it appears, "Se3retSe3ret"
// becoming ten stars. An empty or null password leaves only the key rule.
TEST(FailureReasons, PasswordsInADriverMessageAreMasked) {
    struct Case {
        const char* message;
        const char* password;
        const char* shown;
    };
    const Case cases[] = {
        {"connect failed: DSN=pg;UID=sync;PWD=Se3ret;HOST=db", "Se3ret", "connect failed: DSN=pg;UID=sync;PWD=*****;HOST=db"},
        {"DSN=pg;pwd={a;b}c;PORT=5432", "", "DSN=pg;pwd=*****c;PORT=5432"},
        {"Password=hunter2", nullptr, "Password=*****"},
        {"FATAL: password authentication failed for user \"sync\" (Se3ret)", "Se3ret",
         "FATAL: password authentication failed for user \"sync\" (*****)"},
        {"Se3retSe3ret at the end Se3ret", "Se3ret", "********** at the end *****"},
        {"nothing secret here", "", "nothing secret here"},
        {"DSN=x;NEWPWD=abc", "", "DSN=x;NEWPWD=*****"},
    };
    for (const Case& c : cases) EXPECT_EQ(withoutPassword(c.message, c.password), c.shown) << c.message;
}

// The text reads "SQLSTATE <state>: <message>" with the same masking; a default-constructed
// exception gives a fixed sentence.
TEST(FailureReasons, ADiagnosticNamesItsStateAndMessage) {
    CSQLException failure;
    failure.state = "28P01";
    failure.message = "password authentication failed for UID=sync;PWD=x1; x1 given";
    EXPECT_EQ(describeDatabaseFailure(failure, "x1"),
              "SQLSTATE 28P01: password authentication failed for UID=sync;PWD=*****; ***** given");
    EXPECT_EQ(describeDatabaseFailure(CSQLException(), "x1"), "the driver gave no diagnostic");
}
