// The service's identity file: what readIniString finds in files of several shapes.
#include "platform/ini.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <string>

using namespace testsupport;

// One file path is rewritten for each case in turn. Section and key names match whatever their
// case, blanks and enclosing double quotes around a value are removed, and lines starting with ';'
// are skipped. A key is looked up only in the named section, and no match gives an empty string.
TEST(IniFile, ValuesInFilesOfSeveralShapes) {
    struct Case {
        const char* what;
        std::string text;
        const char* expected;  // [service] name
    };
    const Case cases[] = {
        {"LastLineWithoutEnd", "[service]\nname=uasync", "uasync"},
        {"CrLfLines", "[service]\r\nname=uasync\r\ndisplayname=x\r\n", "uasync"},
        {"NamesInOtherCase", "[SERVICE]\nNAME = uasync \n", "uasync"},
        {"CommentAndOtherSection", "; name=no\n[other]\nname=no\n[service]\nname=uasync\n", "uasync"},
        {"OnlyInOtherSection", "[other]\nname=no\n", ""},
        {"QuotedValue", "[service]\nname=\"ua sync\"\n", "ua sync"},
        {"EmptyFile", "", ""},
    };
    std::string path = joinPath(scratchFolder("ini-file"), "service.ini");
    for (const Case& c : cases) {
        writeFile(path, c.text);
        EXPECT_EQ(platform::readIniString(path, "service", "name"), c.expected) << c.what;
    }
    // A file that does not exist also gives an empty string, not an error.
    EXPECT_EQ(platform::readIniString(joinPath(scratchFolder("ini-file"), "missing.ini"), "service", "name"), "");
}
