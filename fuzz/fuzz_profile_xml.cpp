// A profile answer as getUAProfile reads it: regulate_data flattens the body into the
// node list, classify_xml fills the record from it.
#include "fuzz_support.h"
#include "profile_client/client_log.h"
#include "profile_client/ua_profile.h"
#include "profile_client/xml_reader.h"

#include <algorithm>
#include <cstring>
#include <memory>

using fuzzsupport::check;
using fuzzsupport::terminated;

namespace {

void checkNodes(const XmlNodeList& list) {
    check(list.count >= 0 && list.count <= 200, "the node count stays within the list");
    for (int i = 0; i < list.count; ++i)
        check(terminated(list.nodes[i].name) && terminated(list.nodes[i].value), "node texts end inside their fields");
}

template <typename Entry>
void checkEntries(const Entry* entries, int count, int capacity) {
    check(count >= 0 && count <= capacity, "entry counts stay within their tables");
    for (int e = 0; e < count; ++e) {
        const Entry& entry = entries[e];
        check(terminated(entry.name), "entry names end inside their fields");
        check(entry.prop_count >= 0 && entry.prop_count <= static_cast<int>(sizeof entry.props / sizeof entry.props[0]),
              "property counts stay within their tables");
        for (int p = 0; p < entry.prop_count; ++p) {
            const ProfileProperty& property = entry.props[p];
            check(terminated(property.name) && terminated(entry.prop_names[p]), "property names end inside their fields");
            check(property.value_count >= 1 && property.value_count <= 40, "value counts stay within their tables");
            for (int v = 0; v < property.value_count; ++v)
                check(terminated(property.values[v]), "values end inside their fields");
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The body as request_proc leaves it: a text of at most 19,999 bytes in the record,
    // which getUAProfile zero-fills first. The record (megabytes) is kept between inputs:
    // allocating it anew for each would cost most of the time.
    static UAProfileInfo* const record = new UAProfileInfo;
    std::memset(record, 0, sizeof *record);
    size_t length = std::min(size, sizeof record->body - 1);
    std::memcpy(record->body, data, length);
    std::unique_ptr<XmlNodeList> list(new XmlNodeList);
    int parsed = regulate_data(record->body, list.get());
    check(parsed == 0 || parsed == -1, "regulate_data gives 0 or -1");
    checkNodes(*list);
    if (parsed != 0 || list->count <= 0) return 0;
    std::strcpy(record->result_msg, "\xbc\xba\xb0\xf8");
    int classified = classify_xml(record, list.get());
    check(classified == 0 || classified == -1, "classify_xml gives 0 or -1");
    check(terminated(record->model) && terminated(record->result_msg), "model and message end inside their fields");
    checkEntries(record->components, record->component_count, 10);
    checkEntries(record->sections, record->section_count, 30);
    return 0;
}
