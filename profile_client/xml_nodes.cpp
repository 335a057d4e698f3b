// The parser's callbacks: they flatten a profile document into the current XmlNodeList,
// one node per element and per attribute. The state is module-wide, so one parse runs at
// a time (getUAProfile holds the parser lock around it).
#include "profile_client/client_log.h"
#include "profile_client/text_fit.h"
#include "profile_client/ua_profile.h"

#include <cstring>

namespace {

const size_t kQnameBuffer = 256;
const int kListCapacity = static_cast<int>(sizeof(XmlNodeList::nodes) / sizeof(XmlNode));

const char kStartFormat[] = "startElement:: [%d] [%d] [%s] [%s]\n";
const char kEndFormat[] = "endElement:: [%d] [%d] [%s] [%s]\n";
const char kTextFormat[] = "charhndl    :: [%d] [%d] [%s] [%s]\n";

struct ParseState {
    XmlNodeList* list = nullptr;
    int depth = 0;
    int pendingLevel = -1;
    char pendingName[sizeof(XmlNode::name)] = {0};
    const char* overflow = nullptr;  // what did not fit first; nothing is stored after it
};

ParseState g_state;

void markOverflow(const char* what) {
    if (!g_state.overflow) g_state.overflow = what;
}

bool storing() { return g_state.list && !g_state.overflow; }

void appendNode(int level, const char* name, const char* value, size_t valueLength, const char* logFormat) {
    if (!storing()) return;
    XmlNodeList* list = g_state.list;
    if (list->count >= kListCapacity) return markOverflow("node list");
    XmlNode& node = list->nodes[list->count];
    if (!copy_fits(node.name, name)) return markOverflow("node name");
    if (!copy_fits(node.value, sizeof node.value, value, valueLength)) {
        node.name[0] = '\0';
        return markOverflow("node value");
    }
    node.level = level;
    ++list->count;
    client_log(3, logFormat, static_cast<int>(list->count), level, node.name, node.value);
}

void appendNode(int level, const char* name, const char* value, const char* logFormat) {
    appendNode(level, name, value, std::strlen(value), logFormat);
}

void clearPending() {
    g_state.pendingLevel = -1;
    g_state.pendingName[0] = '\0';
}

void flushPending(const char* logFormat) {
    if (g_state.pendingName[0]) appendNode(g_state.pendingLevel, g_state.pendingName, "", logFormat);
    clearPending();
}

// The local name of a qualified name: the part after the first ':' (further colons
// dropped), or the whole name. False when the name is too long for the buffers.
bool localName(const char* name, char (&local)[kQnameBuffer]) {
    if (std::strlen(name) >= kQnameBuffer) return false;
    char before[kQnameBuffer] = {0};
    char after[kQnameBuffer] = {0};
    split_qname(name, before, after, kQnameBuffer);
    std::memcpy(local, std::strchr(name, ':') ? after : before, kQnameBuffer);
    return true;
}

void appendAttributes(int depth, const char** attributes) {
    for (const char** a = attributes; a && a[0] && a[1]; a += 2) {
        char local[kQnameBuffer];
        if (!localName(a[0], local)) return markOverflow("attribute name");
        appendNode(kAttributeLevel + depth, local, a[1], kStartFormat);
    }
}

void startInner(int depth, const char* name, const char** attributes) {
    flushPending(kStartFormat);
    g_state.pendingLevel = depth;
    appendAttributes(depth, attributes);
    char local[kQnameBuffer];
    if (!localName(name, local) || !copy_fits(g_state.pendingName, local)) return markOverflow("element name");
}

void startRoot(const char* name) {
    clearPending();
    char local[kQnameBuffer];
    if (!localName(name, local)) return markOverflow("element name");
    appendNode(0, local, "", kStartFormat);
}

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

}  // namespace

int* xml_parse_begin(XmlNodeList* list) {
    std::memset(list, 0, sizeof *list);
    g_state = ParseState();
    g_state.list = list;
    return &g_state.depth;
}

bool xml_parse_overflowed() { return g_state.overflow != nullptr; }

const char* xml_parse_overflow_reason() { return g_state.overflow ? g_state.overflow : ""; }

void startElement(void* userData, const char* name, const char** attributes) {
    int* depth = static_cast<int*>(userData);
    if (*depth == 0) {
        startRoot(name);
    } else if (*depth >= 1 && *depth <= kMaxElementDepth) {
        startInner(*depth, name, attributes);
    } else {
        client_log(1, "startElement:: default(%d)\n", *depth);
    }
    ++*depth;
}

void endElement(void* userData, const char* name) {
    flushPending(kEndFormat);
    --*static_cast<int*>(userData);
}

// Only a text run with something besides blanks counts: it becomes the pending
// element's value (or a level -1 node when nothing is pending).
void charhndl(void* userData, const char* text, int length) {
    if (length <= 0) return;
    const char* begin = text;
    const char* end = text + length;
    while (begin < end && isBlank(*begin)) ++begin;
    while (end > begin && isBlank(end[-1])) --end;
    if (begin == end) return;
    appendNode(g_state.pendingLevel, g_state.pendingName, begin, static_cast<size_t>(end - begin), kTextFormat);
    clearPending();
}
