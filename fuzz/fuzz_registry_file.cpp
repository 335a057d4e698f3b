// An exported registry file as the settings read it on this platform: parsed whole, then
// every setting read into a field of its size, as the service's start-up does.
#include "fuzz_support.h"
#include "platform/posix/reg_file.h"
#include "platform/registry.h"

#include <cstdlib>
#include <cstring>

using fuzzsupport::check;
using fuzzsupport::terminated;

namespace {

const char kCommon[] = "Software\\Orvendel\\Common";
const char kUAProfile[] = "Software\\Orvendel\\UA Profile";

// The field is filled with 'Z', so any NUL found afterwards was left by the read, apart from the
// leading one that stands for an empty field the read leaves untouched.
template <size_t N>
void readSetting(const char* key, const char* value) {
    char field[N];
    std::memset(field, 'Z', N);
    field[0] = '\0';
    platform::readRegString(key, value, field, N);
    check(terminated(field), "a setting ends inside its field");
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // Set once, before any input, to the scratch file that each input is written to before the
    // settings are read.
    setenv("UASYNC_REGISTRY", fuzzsupport::scratchFile("registry.reg").c_str(), 1);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string bytes(reinterpret_cast<const char*>(data), size);
    // The parse works on the bytes in memory, before they reach the file.
    for (const auto& key : platform::regfile::parse(bytes)) {
        check(key.first == platform::regfile::lowerAscii(key.first), "key paths are kept in lower case");
        check(key.first.empty() || (key.first.front() != '\\' && key.first.back() != '\\'),
              "key paths have no separator at either end");
        for (const auto& value : key.second)
            check(value.first == platform::regfile::lowerAscii(value.first), "value names are kept in lower case");
    }
    // The result is not checked; the call runs only so that a fault inside it shows.
    platform::regfile::hasKnownHeader(bytes);
    // Written before the report and the reads below, which take no bytes but look the settings up
    // by key, so that they meet this input.
    fuzzsupport::writeScratch(fuzzsupport::scratchFile("registry.reg"), data, size);
    check(!platform::describeRegistry({kCommon, kUAProfile}).empty(), "the start-up report says something");
    for (const char* value : {"ODBC DSN", "ODBC ID", "ODBC PW", "Main Path"}) readSetting<257>(kCommon, value);
    for (const char* value : {"UA Profile ID", "UA Profile PW"}) readSetting<16>(kCommon, value);
    readSetting<257>(kUAProfile, "Log Path");
    for (const char* value : {"Profile Server", "Mapping Server", "Client Log Path"}) readSetting<128>(kUAProfile, value);
    // The results are not checked; these two reads run for faults alone.
    platform::readRegDword(kUAProfile, "Sync Timer", 10);
    platform::readRegDword(kUAProfile, "Client Log Level", 0);
    return 0;
}
