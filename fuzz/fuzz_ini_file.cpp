// The service's ini file as its start-up reads it: every key of [service].
#include "fuzz_support.h"
#include "platform/ini.h"

#include <string>

using fuzzsupport::check;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string& path = fuzzsupport::scratchFile("service.ini");
    fuzzsupport::writeScratch(path, data, size);
    for (const char* key : {"name", "displayname", "description", "loginaccount", "loginpassword"}) {
        std::string value = platform::readIniString(path, "service", key);
        check(value.size() <= 259, "a value holds at most 259 characters");
    }
    // The same bytes as the executable's path the ini file is found beside.
    std::string ini = platform::iniPathForExecutable(std::string(reinterpret_cast<const char*>(data), size));
    check(ini.size() >= 4 && ini.compare(ini.size() - 4, 4, ".ini") == 0, "the ini file's name ends in .ini");
    return 0;
}
