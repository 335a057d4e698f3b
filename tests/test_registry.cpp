/*
 * Checks the registry reader in two ways. RegistryValues writes values through the fixture into
 * the live registry under a scratch key, then reads them back as text, as numbers and by type.
 * RegistryFile points UASYNC_REGISTRY at a scratch .reg file and checks how exports are parsed,
 * which lines are refused and what the start report says. Its tests skip themselves where the
 * fixture gives no registry file path. readText is the shared probe: a result of "untouched" means
 * the reader wrote nothing into the buffer, while an empty string means it cleared it.
 */
#include "platform/process.h"
#include "platform/registry.h"
#include "platform/registry_fixture.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace testsupport;

namespace {

// The key lies under Software\UasyncTest, the key that SetUp and TearDown delete, so every
// RegistryValues test starts without it.
const char* const kTestKey = "Software\\UasyncTest\\Registry";

struct RegistryValues : ::testing::Test {
    // Deleting before each test as well as after it also clears values that an earlier run left
    // behind.
    void SetUp() override { platform::fixture::deleteRegKey("Software\\UasyncTest"); }
    void TearDown() override { platform::fixture::deleteRegKey("Software\\UasyncTest"); }
};

// The buffer holds 300 bytes and is preset to "untouched", while the reader is told only
// `capacity`, so a capacity must never exceed 300. The returned string ends at the first NUL.
// `rc`, when given, receives the reader's own return code.
std::string readText(const char* key, const char* name, size_t capacity = 257, long* rc = nullptr) {
    char buffer[300] = "untouched";
    long code = platform::readRegString(key, name, buffer, capacity);
    if (rc) *rc = code;
    return buffer;
}

}  // namespace

TEST_F(RegistryValues, TextAndNumbersReadBackAsStored) {
    // The stored text holds backslashes and quotes, so the check shows they come back unchanged.
    platform::fixture::setRegString(kTestKey, "Main Path", "C:\\data\\\"quoted\"");
    platform::fixture::setRegString(kTestKey, "Empty", "");
    platform::fixture::setRegDword(kTestKey, "Sync Timer", 5000);
    EXPECT_EQ(readText(kTestKey, "Main Path"), "C:\\data\\\"quoted\"");
    // Both value names and key paths are matched without regard to case.
    EXPECT_EQ(readText(kTestKey, "main path"), "C:\\data\\\"quoted\"") << "value names ignore case";
    EXPECT_EQ(readText("software\\uasynctest\\REGISTRY", "Main Path"), "C:\\data\\\"quoted\"");
    EXPECT_EQ(readText(kTestKey, "Empty"), "");
    // 10 is the default that is returned only when the value cannot be read; here the stored 5000
    // is expected.
    EXPECT_EQ(platform::readRegDword(kTestKey, "Sync Timer", 10), 5000u);
}

TEST_F(RegistryValues, MissingKeyLeavesBufferAndMissingValueEmptiesIt) {
    long rc = 0;
    // A missing key leaves the buffer as it was and gives a non-zero code.
    EXPECT_EQ(readText("Software\\UasyncTest\\Nowhere", "x", 257, &rc), "untouched");
    EXPECT_NE(rc, 0);
    platform::fixture::setRegString(kTestKey, "Present", "yes");
    // A key that exists but lacks the value clears the buffer, and the code stays 0.
    EXPECT_EQ(readText(kTestKey, "Absent", 257, &rc), "");
    EXPECT_EQ(rc, 0);
    // The number reader falls back to the default in both cases.
    EXPECT_EQ(platform::readRegDword("Software\\UasyncTest\\Nowhere", "x", 10), 10u);
    EXPECT_EQ(platform::readRegDword(kTestKey, "Absent", 10), 10u);
}

TEST_F(RegistryValues, TooLongValuesReadAsMissing) {
    // 259 characters plus the terminating NUL fill exactly the 260 bytes given below.
    platform::fixture::setRegString(kTestKey, "Fits260", std::string(259, 'a'));
    platform::fixture::setRegString(kTestKey, "Over260", std::string(260, 'b'));
    platform::fixture::setRegString(kTestKey, "Sixteen", "0123456789abcdef");
    EXPECT_EQ(readText(kTestKey, "Fits260", 260), std::string(259, 'a'));
    // 260 characters read as empty even though a capacity of 300 could hold them, so the length
    // limit is not only the caller's capacity.
    EXPECT_EQ(readText(kTestKey, "Over260", 300), "");
    // 16 characters need 17 bytes with the NUL, so at capacity 16 the value is cleared rather than
    // cut short.
    EXPECT_EQ(readText(kTestKey, "Sixteen", 16), "") << "a value beyond the field is not cut";
    EXPECT_EQ(readText(kTestKey, "Sixteen", 17), "0123456789abcdef");
}

// Texts are read from REG_SZ and REG_EXPAND_SZ (expanded) only, numbers from REG_DWORD
// only: a value of another type is refused, named by its type, and the default used.
TEST_F(RegistryValues, ValuesAreReadByTheirType) {
    // Sets the variable that the Expanded value refers to; UASYNC_TEST_NOT_SET is deliberately
    // left unset.
    platform::setEnv("UASYNC_TEST_FOLDER", "data");
    platform::fixture::setRegExpandString(kTestKey, "Expanded", "x%UASYNC_TEST_FOLDER%y%UASYNC_TEST_NOT_SET%z");
    platform::fixture::setRegBinary(kTestKey, "TwoBytes", std::string("\x34\x12", 2));
    platform::fixture::setRegBinary(kTestKey, "FourBytes", std::string("\x01\x02\x03\x04", 4));
    platform::fixture::setRegString(kTestKey, "Text", "30");
    platform::fixture::setRegDword(kTestKey, "Number", 0x00434241);
    struct Case {
        const char* name;
        platform::RegRead text;
        std::string textRead;
        platform::RegRead number;
        uint32_t numberRead;
        const char* type;
    };
    using platform::RegRead;
    // For Expanded, %UASYNC_TEST_FOLDER% becomes "data" while the reference to the unset variable
    // stays as written. Every value that is not a DWORD gives the default 10 when read as a
    // number, and the absent value has an empty type name.
    const Case cases[] = {
        {"Expanded", RegRead::Found, "xdatay%UASYNC_TEST_NOT_SET%z", RegRead::WrongType, 10, "REG_EXPAND_SZ"},
        {"TwoBytes", RegRead::WrongType, "", RegRead::WrongType, 10, "REG_BINARY"},
        {"FourBytes", RegRead::WrongType, "", RegRead::WrongType, 10, "REG_BINARY"},
        {"Text", RegRead::Found, "30", RegRead::WrongType, 10, "REG_SZ"},
        {"Number", RegRead::WrongType, "", RegRead::Found, 0x00434241, "REG_DWORD"},
        {"Absent", RegRead::NoValue, "", RegRead::NoValue, 10, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // queryRegText reports the state and the type name, while readText goes through
        // readRegString, which must leave an empty buffer for a value of the wrong type.
        platform::RegText text = platform::queryRegText(kTestKey, c.name);
        EXPECT_EQ(text.state, c.text);
        EXPECT_EQ(text.typeName, c.type);
        EXPECT_EQ(readText(kTestKey, c.name), c.textRead);
        platform::RegNumber number = platform::queryRegNumber(kTestKey, c.name);
        EXPECT_EQ(number.state, c.number);
        EXPECT_EQ(platform::readRegDword(kTestKey, c.name, 10), c.numberRead);
    }
    // NoKey keeps a missing key apart from a missing value (NoValue) in an existing key.
    EXPECT_EQ(platform::queryRegText("Software\\UasyncTest\\Nowhere", "x").state, RegRead::NoKey);
}

// The registry file that stands in for the registry where there is none.
class RegistryFile : public ::testing::Test {
protected:
    void SetUp() override {
        // Each test gets its own scratch file, and the variable redirects the reader to it before
        // anything is read.
        if (!platform::fixture::registryFilePath().empty()) {
            path_ = joinPath(scratchFolder("regfile"), "registry.reg");
            platform::setEnv("UASYNC_REGISTRY", path_.c_str());
        } else {
            GTEST_SKIP() << "this platform has a real registry";
        }
    }
    // Replaces the whole file, so each case in a loop sees only its own content.
    void write(const std::string& bytes) { writeFile(path_, bytes); }
    std::string path_;
};

namespace {

// Builds UTF-16LE bytes after the FF FE mark, writing each code unit low byte first; for example
// 'A' (0x41) becomes 41 00.
std::string utf16le(const std::string& ascii_or_utf8) {
    // Enough for the test texts: ASCII and the Hangul syllables used below.
    std::string out = "\xFF\xFE";
    for (size_t i = 0; i < ascii_or_utf8.size();) {
        unsigned char c = static_cast<unsigned char>(ascii_or_utf8[i]);
        unsigned cp;
        if (c < 0x80) {
            cp = c;
            i += 1;
        } else {
            // Any byte from 0x80 upward is taken as the lead of a three-byte sequence: its low
            // four bits are joined with six bits from each of the next two bytes.
            cp = ((c & 0x0F) << 12) | ((ascii_or_utf8[i + 1] & 0x3F) << 6) | (ascii_or_utf8[i + 2] & 0x3F);
            i += 3;
        }
        out += static_cast<char>(cp & 0xFF);
        out += static_cast<char>(cp >> 8);
    }
    return out;
}

}  // namespace

// The whole file, header included, is encoded as UTF-16LE with a byte-order mark, the form of a
// Unicode export.
TEST_F(RegistryFile, ExportedUnicodeFileReadsAsUtf8) {
    write(utf16le(
        "Windows Registry Editor Version 5.00\r\n\r\n"
        "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Orvendel\\Common]\r\n"
        "\"ODBC DSN\"=\"\xEA\xB0\x80\xEB\x82\x98 dsn\"\r\n"
        "\"Main Path\"=\"C:\\\\svc\\\\in\"\r\n"
        "\"Sync Timer\"=dword:00001388\r\n"
        "\"Wide\"=hex(2):43,00,3a,00,5c,00,00,00\r\n"
        "@=\"default\"\r\n"));
    // Text from the UTF-16 file comes back as UTF-8, and the file's SOFTWARE key is found under
    // Software.
    EXPECT_EQ(readText("Software\\Orvendel\\Common", "ODBC DSN"), "\xEA\xB0\x80\xEB\x82\x98 dsn");
    EXPECT_EQ(readText("Software\\Orvendel\\Common", "Main Path"), "C:\\svc\\in");
    // dword values are hexadecimal: 0x1388 is 5000.
    EXPECT_EQ(platform::readRegDword("Software\\Orvendel\\Common", "Sync Timer", 10), 5000u);
    // hex(2) bytes are UTF-16LE text ending in a zero unit, so they read as C:\.
    EXPECT_EQ(readText("Software\\Orvendel\\Common", "Wide"), "C:\\");
    // The @ line is the key's default value, which is read with an empty name.
    EXPECT_EQ(readText("Software\\Orvendel\\Common", ""), "default");
}

TEST_F(RegistryFile, Regedit4FileIsTakenByteForByte) {
    // A REGEDIT4 file is not converted, so its bytes reach the caller exactly as written.
    write("REGEDIT4\r\n"
          "; a comment\r\n"
          "[HKEY_LOCAL_MACHINE\\Software\\Orvendel\\Common]\r\n"
          "\"Model\"=\"\xBC\xBA\xB0\xF8\"\r\n"
          "\"Joined\"=hex(1):41,42,\\\r\n"
          "  43,00\r\n"
          "\"Typed\"=hex(2):44,00\r\n"
          "[-HKEY_LOCAL_MACHINE\\Software\\Orvendel\\Gone]\r\n"
          "\"Hidden\"=\"x\"\r\n");
    EXPECT_EQ(readText("Software\\Orvendel\\Common", "Model"), "\xBC\xBA\xB0\xF8");
    // A backslash at the end of a line continues the hex list on the next line; 00 ends the text,
    // so three characters remain.
    EXPECT_EQ(readText("Software\\Orvendel\\Common", "Joined"), "ABC");
    // In this file each hex(2) byte stands for one character, so 44,00 reads as one character.
    EXPECT_EQ(readText("Software\\Orvendel\\Common", "Typed"), "D");
    // A [-...] section removes that key, so values listed after it stay hidden and the key is
    // reported missing.
    EXPECT_EQ(readText("Software\\Orvendel\\Gone", "Hidden"), "untouched");
}

TEST_F(RegistryFile, MalformedInputReadsAsMissing) {
    struct Case {
        const char* what;
        std::string file;
        const char* value;
        std::string expected;
    };
    const std::string header = "REGEDIT4\r\n[HKEY_LOCAL_MACHINE\\Software\\Orvendel\\Common]\r\n";
    // An expected "untouched" means the file as a whole was rejected, so no key exists. An
    // expected "" means the key was found but that value's line was refused. The second case shows
    // that later lines are still read after a broken one.
    const Case cases[] = {
        {"bad header", "REGEDIT5\r\n[HKEY_LOCAL_MACHINE\\Software\\Orvendel\\Common]\r\n\"A\"=\"1\"\r\n", "A",
         "untouched"},
        {"no header", "[HKEY_LOCAL_MACHINE\\Software\\Orvendel\\Common]\r\n\"A\"=\"1\"\r\n", "A", "untouched"},
        {"unclosed quote", header + "\"A\"=\"1\r\n\"B\"=\"2\"\r\n", "A", ""},
        {"line after a broken one", header + "\"A\"=\"1\r\n\"B\"=\"2\"\r\n", "B", "2"},
        {"unknown type", header + "\"A\"=qword:1\r\n", "A", ""},
        {"bad hex", header + "\"A\"=hex:4g\r\n", "A", ""},
        {"missing equals", header + "\"A\" \"1\"\r\n", "A", ""},
        {"too long for the field", header + "\"A\"=\"" + std::string(257, 'x') + "\"\r\n", "A", ""},
        {"other root", "REGEDIT4\r\n[HKEY_CURRENT_USER\\Software\\Orvendel\\Common]\r\n\"A\"=\"1\"\r\n", "A",
         "untouched"},
        {"empty file", "", "A", "untouched"},
        {"truncated unicode", "\xFF\xFE" "W\0i\0n", "A", "untouched"},
    };
    for (const Case& c : cases) {
        write(c.file);
        EXPECT_EQ(readText("Software\\Orvendel\\Common", c.value), c.expected) << c.what;
        // The number default is checked only where the text also reads as missing; "B" holds a
        // real value.
        if (c.expected.empty() || c.expected == "untouched") {
            EXPECT_EQ(platform::readRegDword("Software\\Orvendel\\Common", c.value, 10), 10u) << c.what;
        }
    }
}

// A line that is not registry syntax is skipped and named with its line number, and so
// is every value name, so that a misspelt name or a lost quote can be pointed at.
TEST_F(RegistryFile, LinesThatAreNotRegistrySyntaxAndValueNamesAreNamedWithTheirLine) {
    write("REGEDIT4\r\n"
          "[HKEY_LOCAL_MACHINE\\Software\\Orvendel\\Common]\r\n"
          "\"Main Path\"=\"/srv/in\"\r\n"
          "\"Log Path\"=\"/var/log\r\n"
          "Sync Timer=dword:10\r\n"
          "; a comment\r\n"
          "\"Joined\"=hex(1):41,\\\r\n"
          "  42,00\r\n"
          "\"Sycn Timer\"=dword:zz\r\n"
          "[HKEY_LOCAL_MACHINE\\Software\r\n");
    EXPECT_EQ(platform::registrySyntaxProblems(),
              (std::vector<std::string>{"line 4: \"Log Path\"=\"/var/log", "line 5: Sync Timer=dword:10",
                                        "line 9: \"Sycn Timer\"=dword:zz", "line 10: [HKEY_LOCAL_MACHINE\\Software"}));
    std::vector<platform::RegValueName> names = platform::listRegValueNames("Software\\Orvendel\\Common");
    ASSERT_EQ(names.size(), 2u);
    // Joined comes before Main Path, so names are listed in name order, not in line order.
    EXPECT_EQ(names[0].name + " " + names[0].where, "Joined line 7");
    EXPECT_EQ(names[1].name + " " + names[1].where, "Main Path line 3");
}

TEST_F(RegistryFile, MissingFileMeansNoKeys) {
    // Points the reader at a path that is never created; the result is the same as a file with no
    // keys.
    platform::setEnv("UASYNC_REGISTRY", joinPath(scratchFolder("regfile-missing"), "none.reg").c_str());
    EXPECT_EQ(readText("Software\\Orvendel\\Common", "ODBC DSN"), "untouched");
}

TEST_F(RegistryFile, TheStartReportNamesTheFileAndWhyItCouldNotBeRead) {
    // The report names any of these keys that the file lacks.
    const std::vector<std::string> keys = {"Software\\Orvendel\\Common", "Software\\Orvendel\\UA Profile"};
    const std::string complete = "REGEDIT4\r\n\r\n[HKEY_LOCAL_MACHINE\\Software\\Orvendel\\Common]\r\n\"ODBC DSN\"=\"x\"\r\n"
                                 "\r\n[HKEY_LOCAL_MACHINE\\Software\\Orvendel\\UA Profile]\r\n\"Log Path\"=\"/tmp\"\r\n";
    // Every unreadable case shares this prefix and gives its reason in parentheses.
    const std::string unread = "Registry file " + path_ + " could not be read (";
    struct Case {
        const char* what;
        std::string file;
        std::string expected;
    } cases[] = {
        {"both keys", complete, "Settings read from registry file " + path_},
        {"one key only", "REGEDIT4\r\n[HKEY_LOCAL_MACHINE\\Software\\Orvendel\\Common]\r\n",
         "Settings read from registry file " + path_ +
             "; it has no key HKEY_LOCAL_MACHINE\\Software\\Orvendel\\UA Profile, whose values are the defaults"},
        {"no known header", "[HKEY_LOCAL_MACHINE\\Software\\Orvendel\\Common]\r\n",
         unread + "not a registry export): default settings apply"},
        {"empty file", "", unread + "not a registry export): default settings apply"},
    };
    for (const Case& c : cases) {
        write(c.file);
        EXPECT_EQ(platform::describeRegistry(keys), c.expected) << c.what;
    }

    // A path that does not exist and a folder each get their own reason in the report.
    std::string missing = joinPath(scratchFolder("regfile-none"), "none.reg");
    platform::setEnv("UASYNC_REGISTRY", missing.c_str());
    EXPECT_EQ(platform::describeRegistry(keys),
              "Registry file " + missing + " could not be read (missing): default settings apply");
    std::string folder = scratchFolder("regfile-folder");
    platform::setEnv("UASYNC_REGISTRY", folder.c_str());
    EXPECT_EQ(platform::describeRegistry(keys),
              "Registry file " + folder + " could not be read (a folder, not a file): default settings apply");
}
