#include "test_ua_profile_support.h"

#include "platform/clock.h"
#include "platform/files.h"
#include "profile_client/client_config.h"
#include "profile_client/client_log.h"
#include "profile_client/parser_lock.h"
#include "profile_client/xml_reader.h"
#include "test_support.h"

#include <cstdio>
#include <cstring>
#include <random>
#include <utility>
#include <regex>

namespace testsupport {

const char kSuccessEucKr[] = "\xbc\xba\xb0\xf8";

// Sets the client log to level 3, writing to client.log in a fresh scratch folder, so text() reads
// back everything logged while this object lives.
ClientLogCapture::ClientLogCapture(const std::string& name) {
    path_ = joinPath(scratchFolder(name), "client.log");
    client_log_configure(3, path_.c_str());
}

// Sets level 0 and no path, so later tests stop writing into this capture's file.
ClientLogCapture::~ClientLogCapture() { client_log_configure(0, ""); }

std::string ClientLogCapture::text() const { return readFile(path_); }

// A line starts a new message only when it begins with a stamp; a line without a stamp stays part
// of the message before it. Empty text gives no messages.
std::vector<std::string> clientLogMessages(const std::string& text) {
    static const std::regex stamp(R"(\[\d{8}:\d{6}\] )");
    std::vector<std::string> messages;
    size_t begin = 0;
    // Each pass finds the next line end, and the search goes on just past it.
    for (size_t at = 0; (at = text.find('\n', at)) != std::string::npos;) {
        ++at;  // the start of the next line
        // The 18 characters tested are exactly the length of a stamp such as "[20240101:120000] "
        // (1+8+1+6+1+1), and match_continuous anchors the pattern at the line's start.
        if (at < text.size() && std::regex_search(text.substr(at, 18), stamp, std::regex_constants::match_continuous)) {
            messages.push_back(text.substr(begin, at - begin));
            begin = at;
        }
    }
    // Adds the last message; when the text ends in a line end, the loop never closes this message
    // itself.
    if (begin < text.size()) messages.push_back(text.substr(begin));
    return messages;
}

bool wholeClientMessage(const std::string& message) {
    static const std::regex start(R"(\[\d{8}:\d{6}\] [A-Za-z_]+ *:: )");
    // On an empty message the anchored search fails first, so back() is never reached.
    return std::regex_search(message, start, std::regex_constants::match_continuous) && message.back() == '\n';
}

// Each call gets its own fresh node list, and the lock is held only while regulate_data runs.
ParsedDocument parseDocument(const std::string& body) {
    ParsedDocument parsed;
    parsed.list.reset(new XmlNodeList);
    parser_lock_acquire();
    parsed.result = regulate_data(body.c_str(), parsed.list.get());
    parser_lock_release();
    return parsed;
}

// A zero-filled record is returned either way; a parse failure skips classify_xml, leaves
// result_msg empty and reports regulate_data's result through `classified`.
std::unique_ptr<UAProfileInfo> classifyDocument(const std::string& body, int* classified) {
    std::unique_ptr<UAProfileInfo> record(new UAProfileInfo);
    std::memset(record.get(), 0, sizeof *record);
    ParsedDocument parsed = parseDocument(body);
    if (parsed.result != 0) {
        if (classified) *classified = parsed.result;
        return record;
    }
    // The message is set before classify_xml runs, so a classification that writes no message
    // leaves this one in place.
    std::strcpy(record->result_msg, kSuccessEucKr);
    int result = classify_xml(record.get(), parsed.list.get());
    if (classified) *classified = result;
    return record;
}

std::string fixturePath(const std::string& name) {
    // Builds the path from UASYNC_SOURCE_DIR, so fixtures are found whatever the working folder.
    return std::string(UASYNC_SOURCE_DIR) + "/tests/fixtures/" + name;
}

std::string fixture(const std::string& name) { return readFile(fixturePath(name)); }

// --- stand-in servers --------------------------------------------------------------------

namespace {

// The exit code standin_server gives when its address is already served; tryAddress retries only
// on this code.
const int kExitAddressInUse = 3;

}  // namespace

std::string randomLoopbackAddress() {
    // Seeded once per process from random_device mixed with the process id, so test processes
    // started together draw different addresses.
    static std::mt19937 random(std::random_device{}() ^ static_cast<unsigned>(platform::currentProcessId()));
    std::uniform_int_distribution<int> high(64, 127);
    std::uniform_int_distribution<int> low(1, 254);
    return "127." + std::to_string(high(random)) + "." + std::to_string(low(random)) + "." +
           std::to_string(low(random));
}

StandinServers::StandinServers(const std::string& name, const std::string& account, const std::string& password)
    : folder_(scratchFolder(name)), account_(account), password_(password) {}

StandinServers::~StandinServers() {
    if (process_ != platform::kNoProcess) platform::killProcess(process_);
    client_set_servers("127.0.0.1", "127.0.0.1");
}

void StandinServers::writeBeside(const std::string& file, const std::string& bytes) const {
    writeFile(joinPath(folder_, file), bytes);
}

std::string StandinServers::output() const { return readFile(joinPath(folder_, "standin.out")); }

// Up to 8 random addresses are tried; only a taken address leads to another try, while Up or
// Failed ends the loop at once.
bool StandinServers::start(const std::string& data) {
    std::string dataPath = joinPath(folder_, "standin.dat");
    writeFile(dataPath, data);
    for (int attempt = 0; attempt < 8; ++attempt) {
        Start outcome = tryAddress(randomLoopbackAddress(), dataPath);
        if (outcome != Start::AddressTaken) return outcome == Start::Up;
    }
    return false;
}

StandinServers::Start StandinServers::tryAddress(const std::string& address, const std::string& dataPath) {
    std::string ready = joinPath(folder_, "ready");
    // Removes any ready file left by an earlier try, so it can't pass for this child's.
    platform::deleteFile(ready);
    platform::ProcessHandle p = platform::startProcess(
        programPath("standin_server"),
        {"--address", address, "--data", dataPath, "--account", account_, "--password", password_, "--ready-file",
         ready},
        joinPath(folder_, "standin.out"));
    if (p == platform::kNoProcess) return Start::Failed;
    // Polls every 20 ms for up to 30 s (1,500 polls); on each poll the server is either ready,
    // already ended, or still starting.
    for (int waited = 0; waited < 30000; waited += 20) {
        if (platform::fileExists(ready)) {
            process_ = p;
            address_ = address;
            client_set_servers(address.c_str(), address.c_str());
            return Start::Up;
        }
        int code = 0;
        // A zero wait only checks whether the child has ended; exit code 3 means the address is
        // taken, and any other exit means failure.
        if (platform::waitProcess(p, 0, &code)) return code == kExitAddressInUse ? Start::AddressTaken : Start::Failed;
        platform::sleepMs(20);
    }
    // A server that neither became ready nor exited within 30 s is killed and counts as failed.
    platform::killProcess(p);
    return Start::Failed;
}

// --- the tests' data ------------------------------------------------------------------------

const char kStandinAccount[] = "uaclient";
const char kStandinPassword[] = "s3cret!";
const char kKoreanModel[] = "\xc7\xd1\xba\xfb KX-200";  // 한빛 KX-200

bool startTestStandin(StandinServers& servers) {
    for (const char* name : {"profile_full.xml", "profile_korean_element.xml", "profile_failure_result.xml",
                             "mapping_error_page.html"})
        servers.writeBeside(name, fixture(name));
    servers.writeBeside("empty.xml", "");
    servers.writeBeside("one_byte.xml", "x");
    servers.writeBeside("comment_only.xml", "<?xml version=\"1.0\"?>\r\n<!-- no element -->\r\n");
    std::string components;
    // Builds 11 component elements, C0 to C10, each with one P child.
    for (int i = 0; i < 11; ++i)
        components += "<component><Description ID=\"C" + std::to_string(i) + "\"><P>v</P></Description></component>";
    servers.writeBeside("eleven_components.xml", "<r><Result code=\"0\">ok</Result><Description>" + components +
                                                     "</Description></r>");
    // The full profile with the model written so that the parser splits it.
    const std::string full = fixture("profile_full.xml");
    const std::string kx100 = "<prf:Model>KX-100</prf:Model>";
    const std::pair<const char*, std::string> splits[] = {
        {"split_reference.xml", "A&#xC0;B"},
        {"split_korean.xml", "\xc7\xd1&#xD55C;\xba\xfb KX&amp;200"},
        {"split_long.xml", "\r\n" + std::string(1020, ' ') + "KX-100 long name\r\n"},
    };
    for (const auto& split : splits) {
        std::string body = full;
        // Replaces only the first KX-100 model element of the full profile; every other part of
        // the fixture stays the same.
        body.replace(body.find(kx100), kx100.size(), "<prf:Model>" + std::string(split.second) + "</prf:Model>");
        servers.writeBeside(split.first, body);
    }
    // Each profile or mapping line names a file already written beside the data file. Each delay
    // and hang is given under both the MDN and the MIN of its subscriber.
    return servers.start(
        "# test subscribers: MIN MDN CLIENTID IMSI MODEL\n"
        "subscriber 0161234567 01612345678 CID0001 450051234567890 KX-100\n"
        "subscriber 0169876543 01698765432 CID0002 450059876543210 " + std::string(kKoreanModel) + "\r\n"
        "subscriber 0160000001 01600000001 CID0011 450050000000001 served\n"
        "profile 01600000001 profile_full.xml\n"
        "subscriber 0160000002 01600000002 CID0012 450050000000002 served\n"
        "profile 01600000002 profile_korean_element.xml\n"
        "subscriber 0160000003 01600000003 CID0013 450050000000003 served\n"
        "profile 01600000003 profile_failure_result.xml\n"
        "mapping 0160000003 mapping_error_page.html\n"
        "subscriber 0160000004 01600000004 CID0014 450050000000004 served\n"
        "profile 01600000004 empty.xml\n"
        "subscriber 0160000005 01600000005 CID0015 450050000000005 served\n"
        "profile 01600000005 one_byte.xml\n"
        "subscriber 0160000006 01600000006 CID0016 450050000000006 served\n"
        "profile 01600000006 comment_only.xml\n"
        "subscriber 0160000007 01600000007 CID0017 450050000000007 served\n"
        "profile 01600000007 eleven_components.xml\n"
        "subscriber 0160000010 01600000010 CID0020 450050000000010 R&D M11\n"
        "subscriber 0160000011 01600000011 CID0021 450050000000011 <x>\n"
        "subscriber 0160000012 01600000012 CID0022 450050000000012 served\n"
        "profile 01600000012 split_reference.xml\n"
        "subscriber 0160000013 01600000013 CID0023 450050000000013 served\n"
        "profile 01600000013 split_korean.xml\n"
        "subscriber 0160000014 01600000014 CID0024 450050000000014 served\n"
        "profile 01600000014 split_long.xml\n"
        "\n"
        "subscriber 0160000008 01600000008 CID0018 450050000000008 slow\n"
        "delay 01600000008 300\n"
        "delay 0160000008 300\n"
        "subscriber 0160000009 01600000009 CID0019 450050000000009 silent\n"
        "hang 01600000009\n"
        "hang 0160000009\n");
}

// snprintf cuts each text to fit its buffer and always ends it with a NUL, so an account of more
// than 255 characters is shortened, not overrun.
QueryArgs::QueryArgs(const std::string& a, const std::string& p, const std::string& v) {
    std::snprintf(account, sizeof account, "%s", a.c_str());
    std::snprintf(password, sizeof password, "%s", p.c_str());
    std::snprintf(value, sizeof value, "%s", v.c_str());
}

}  // namespace testsupport
