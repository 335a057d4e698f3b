// A mapping page as getMappingInfo reads it: html_parser picks the name/value pairs out
// of the body, getValue looks one up.
#include "fuzz_support.h"
#include "profile_client/mapping_info.h"

#include <algorithm>
#include <cstring>
#include <memory>

using fuzzsupport::check;
using fuzzsupport::terminated;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The body as request_proc leaves it: at most 8,199 bytes in the zero-filled record.
    std::unique_ptr<SearchInfo> info(new SearchInfo());
    size_t length = std::min(size, sizeof info->body - 1);
    std::memcpy(info->body, data, length);
    int parsed = html_parser(info.get());
    check(parsed == 0 ? info->count > 0 : info->count == 0, "0 with pairs, -1 without");
    check(info->count >= 0 && info->count <= 20, "the pair count stays within the record");
    for (int i = 0; i < info->count; ++i)
        check(terminated(info->names[i]) && terminated(info->values[i]), "pairs end inside their fields");
    for (const char* key : {"mdn", "min", ""}) {
        const char* value = getValue(info.get(), key);
        if (!value) continue;
        check(value >= info->values[0] && value < info->values[info->count], "a value found is one of the pairs");
    }
    return 0;
}
