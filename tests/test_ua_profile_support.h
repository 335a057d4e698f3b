// Shared by the tests of the profile queries and their parsers: the client log caught in
// a file, parses of a document, fixture files, and the stand-in servers as a child
// process on a loopback address of their own.
#pragma once
#include "platform/process.h"
#include "profile_client/client_config.h"
#include "profile_client/ua_profile.h"

#include <gtest/gtest.h>

#include <cstring>

#include <memory>
#include <string>
#include <vector>

namespace testsupport {

// "성공" in EUC-KR.
extern const char kSuccessEucKr[];

// Sends the client log (all levels) to a fresh file for the life of the object.
class ClientLogCapture {
public:
    explicit ClientLogCapture(const std::string& name);
    ~ClientLogCapture();
    std::string text() const;
    bool contains(const std::string& part) const { return text().find(part) != std::string::npos; }

private:
    std::string path_;
};

// The messages of a client log text: each begins with its stamp at the start of a
// line and runs to the next such start (a message may hold line ends of its own).
std::vector<std::string> clientLogMessages(const std::string& text);
// True when `message` is one whole message: stamp, a function's name and "::", and its
// closing line end.
bool wholeClientMessage(const std::string& message);

struct ParsedDocument {
    int result = 0;
    std::unique_ptr<XmlNodeList> list;
};
// regulate_data over `body` under the parser lock, as getUAProfile runs it.
ParsedDocument parseDocument(const std::string& body);

// regulate_data, then classify_xml into a fresh record (result_code 0 and "성공" set first,
// as getUAProfile does). `classified` gets classify_xml's result.
std::unique_ptr<UAProfileInfo> classifyDocument(const std::string& body, int* classified = nullptr);

// Bytes of tests/fixtures/NAME.
std::string fixturePath(const std::string& name);
std::string fixture(const std::string& name);

// A loopback address 127.64.0.0 to 127.127.255.255, at random.
std::string randomLoopbackAddress();

// The stand-in servers, started on a loopback address of their own with the real ports
// (85, 80, 84), and the client pointed at that address for the life of the object.
class StandinServers {
public:
    // `data` is the text of the data file; files it names are looked for beside it, in
    // the scratch folder (write them with writeBeside before start).
    StandinServers(const std::string& name, const std::string& account, const std::string& password);
    ~StandinServers();
    void writeBeside(const std::string& file, const std::string& bytes) const;
    // Starts the server with this data; false when it did not come up.
    bool start(const std::string& data);
    const std::string& address() const { return address_; }
    std::string output() const;

private:
    enum class Start { Up, AddressTaken, Failed };
    Start tryAddress(const std::string& address, const std::string& dataPath);

    std::string folder_;
    std::string account_;
    std::string password_;
    std::string address_;
    platform::ProcessHandle process_ = platform::kNoProcess;
};

// The account the stand-in servers accept.
extern const char kStandinAccount[];
extern const char kStandinPassword[];

// Starts `servers` with the tests' data: subscribers (below), fixture answers and the
// hang and delay numbers.
//   MIN         MDN          client id  IMSI             model
//   0161234567  01612345678  CID0001    450051234567890  KX-100
//   0169876543  01698765432  CID0002    450059876543210  한빛 KX-200 (EUC-KR)
//   0160000001  01600000001  CID0011    450050000000001  served profile_full.xml
//   0160000002  01600000002  CID0012    450050000000002  served profile_korean_element.xml
//   0160000003  01600000003  CID0013    450050000000003  served profile_failure_result.xml;
//                                                        mapping answer mapping_error_page.html
//   0160000004  01600000004  CID0014    450050000000004  served an empty profile answer
//   0160000005  01600000005  CID0015    450050000000005  served a profile answer of one byte
//   0160000006  01600000006  CID0016    450050000000006  served a document without element
//   0160000007  01600000007  CID0017    450050000000007  served a document of 11 components
//   0160000010  01600000010  CID0020    450050000000010  R&D M11 (written R&amp;D M11)
//   0160000011  01600000011  CID0021    450050000000011  <x> (written &lt;x&gt;)
//   0160000012  01600000012  CID0022    450050000000012  profile_full.xml, model A&#xC0;B
//   0160000013  01600000013  CID0023    450050000000013  profile_full.xml, model 한&#xD55C;빛 KX&amp;200
//   0160000014  01600000014  CID0024    450050000000014  profile_full.xml, model after 1,020 blanks
//   0160000008  01600000008  CID0018    450050000000008  answered after 300 ms
//   0160000009  01600000009  CID0019    450050000000009  never answered
bool startTestStandin(StandinServers& servers);
// "한빛 KX-200" in EUC-KR.
extern const char kKoreanModel[];

// Modifiable copies of a query's three texts, as the queries take them.
struct QueryArgs {
    char account[256];
    char password[256];
    char value[512];
    QueryArgs(const std::string& a, const std::string& p, const std::string& v);
};

// A query test against the stand-in servers, started once for the suite. `record` is
// filled with 'Z' before each test, so what the query wrote (or did not) shows.
template <typename Record>
class StandinQueryTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        servers = new StandinServers(::testing::UnitTest::GetInstance()->current_test_suite()->name(),
                                     kStandinAccount, kStandinPassword);
        started = startTestStandin(*servers);
    }
    static void TearDownTestSuite() {
        delete servers;
        servers = nullptr;
    }
    void SetUp() override {
        ASSERT_TRUE(started) << servers->output();
        client_set_servers(servers->address().c_str(), servers->address().c_str());
        record.reset(new Record);
        std::memset(record.get(), 'Z', sizeof(Record));
    }
    bool recordUntouched() const {
        const char* bytes = reinterpret_cast<const char*>(record.get());
        for (size_t i = 0; i < sizeof(Record); ++i)
            if (bytes[i] != 'Z') return false;
        return true;
    }
    bool serverSaw(const std::string& part) const { return servers->output().find(part) != std::string::npos; }

    inline static StandinServers* servers = nullptr;
    inline static bool started = false;
    std::unique_ptr<Record> record;
    std::string trimmedValue;
};

}  // namespace testsupport
