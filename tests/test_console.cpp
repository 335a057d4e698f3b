// Console lines: EUC-KR bytes, shown as characters where the output wants another form.
#include "platform/console.h"
#include "platform/files.h"
#include "platform/files_fixture.h"
#include "platform/process.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

using namespace testsupport;

// A byte that does not form a valid pair becomes \x with two upper-case hex digits, so no input
// byte is lost; a lone lead byte at the end is escaped rather than waited on, and an escaped byte
// between pairs leaves both neighbours decoded.
TEST(ConsoleText, KoreanBecomesUtf8AndOtherBytesAreEscapedNotDropped) {
    const std::pair<std::string, std::string> cases[] = {
        {"\xc7\xd1\xb1\xdb M100", u8"\ud55c\uae00 M100"},
        {"plain ASCII >> 0111234567", "plain ASCII >> 0111234567"},
        {"A\xff" "B", "A\\xFFB"},
        {"cut \xc7", "cut \\xC7"},
        {"\xbc\xba\xff\xb0\xf8", u8"\uc131\\xFF\uacf5"},
        {"", ""},
    };
    // Passing the size means the input needs no terminator and may hold any byte.
    for (const auto& c : cases) EXPECT_EQ(platform::eucKrToUtf8(c.first.data(), c.first.size()), c.second) << c.first;
}

namespace {

// Windows is told apart by its backslash path separator.
bool onWindows() { return platform::kPathSeparator == '\\'; }

// Sets variables for its lifetime and puts the old values back.
class Environment {
public:
    // The old value is saved before the change; an empty value unsets the variable, so an empty
    // and an unset variable are both restored as unset.
    void set(const char* name, const std::string& value) {
        saved_.push_back({name, platform::getEnv(name)});
        platform::setEnv(name, value.empty() ? nullptr : value.c_str());
    }
    // Restoring in reverse means a name set twice ends with its value from before the first set.
    ~Environment() {
        for (auto it = saved_.rbegin(); it != saved_.rend(); ++it)
            platform::setEnv(it->first, it->second.empty() ? nullptr : it->second.c_str());
    }

private:
    // Names are kept as pointers and must outlive the object; the calls here pass literals.
    std::vector<std::pair<const char*, std::string>> saved_;
};

}  // namespace

// On Linux the texts are converted when the output is the journal or the locale is
// UTF-8; a file or a pipe on Windows gets the bytes as they are.
TEST(ConsoleText, LinesAreUtf8ForTheJournalOrAUtf8LocaleAndBytesOtherwise) {
    // The trailing M line checks that escaping works on the same path as the Korean text.
    const std::string bytes =
        "\xbc\xad\xba\xf1\xbd\xba\xb0\xa1 \xc1\xa4\xbb\xf3\xc0\xfb\xc0\xb8\xb7\xce "
        "\xbc\xb3\xc4\xa1 \xb5\xc7\xbe\xfa\xbd\xc0\xb4\xcf\xb4\xd9.\nM\xff\n";
    const std::string utf8 = u8"\uc11c\ube44\uc2a4\uac00 \uc815\uc0c1\uc801\uc73c\ub85c \uc124\uce58 "
                             u8"\ub418\uc5c8\uc2b5\ub2c8\ub2e4.\nM\\xFF\n";
    struct Case {
        const char* label;
        const char* lcAll;
        const char* lang;
        int journal;  // 0 none, 1 the output file, 2 another file
        bool converted;
    };
    // LC_ALL wins over LANG, a UTF-8 locale counts by its name even when not installed, and the
    // journal counts only when JOURNAL_STREAM names the very file the output goes to.
    const Case cases[] = {
        {"C", "", "C", 0, false},
        {"UTF-8 locale", "", "C.UTF-8", 0, true},
        {"utf8 locale not installed", "", "ko_KR.utf8", 0, true},
        {"EUC-KR locale", "", "ko_KR.EUC-KR", 0, false},
        {"LC_ALL first", "C", "C.UTF-8", 0, false},
        {"the journal", "C", "C", 1, true},
        {"another stream's journal", "C", "C", 2, false},
    };
    const std::string folder = scratchFolder("console-text");
    const std::string other = joinPath(folder, "other");
    writeFile(other, "");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const std::string output = joinPath(folder, std::string("out-") + std::to_string(&c - cases));
        writeFile(output, "");
        Environment env;
        env.set("LC_ALL", c.lcAll);
        // Cleared so that only LC_ALL and LANG decide.
        env.set("LC_CTYPE", "");
        env.set("LANG", c.lang);
        env.set("JOURNAL_STREAM", c.journal == 0   ? std::string()
                                  : c.journal == 1 ? platform::fixture::journalStreamOf(output)
                                                   : platform::fixture::journalStreamOf(other));
        // The helper program writes its lines with standard output sent to the output file.
        ASSERT_EQ(platform::runProcess(programPath("console_text"), {}, output), 0);
        // On Windows a file output always gets the bytes unchanged.
        EXPECT_EQ(readFile(output), c.converted && !onWindows() ? utf8 : bytes);
    }
}
