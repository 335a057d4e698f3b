// The parser's callbacks: they flatten a profile document into the parse's XmlNodeList,
// one node per element and per attribute. All they share is the XmlParseState of the
// parse, which the parser hands them as its user data.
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

XmlParseState& stateOf(void* userData) { return *static_cast<XmlParseState*>(userData); }

void markOverflow(XmlParseState& state, const char* what) {
    if (!state.overflow) state.overflow = what;
}

void appendNode(XmlParseState& state, int level, const char* name, const char* value, size_t valueLength,
                const char* logFormat) {
    if (!state.list || state.overflow) return;
    XmlNodeList* list = state.list;
    if (list->count >= kListCapacity) return markOverflow(state, "node list");
    XmlNode& node = list->nodes[list->count];
    if (!copy_fits(node.name, name)) return markOverflow(state, "node name");
    if (!copy_fits(node.value, sizeof node.value, value, valueLength)) {
        node.name[0] = '\0';
        return markOverflow(state, "node value");
    }
    node.level = level;
    ++list->count;
    client_log(3, logFormat, static_cast<int>(list->count), level, node.name, node.value);
}

void appendNode(XmlParseState& state, int level, const char* name, const char* value, const char* logFormat) {
    appendNode(state, level, name, value, std::strlen(value), logFormat);
}

void clearPending(XmlParseState& state) {
    state.pendingLevel = -1;
    state.pendingName[0] = '\0';
}

void flushPending(XmlParseState& state, const char* logFormat) {
    if (state.pendingName[0]) appendNode(state, state.pendingLevel, state.pendingName, "", logFormat);
    clearPending(state);
}

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// Adds one byte of character data to the run. Leading blanks are dropped; other blanks
// are held until a non-blank byte shows they are inside the text.
void addTextByte(XmlTextRun& run, char c) {
    const size_t room = sizeof run.bytes - 1;
    if (run.tooLong) return;
    if (isBlank(c)) {
        if (run.length == 0) return;
        if (run.length + run.blanks < room) run.bytes[run.length + run.blanks] = c;
        ++run.blanks;
        return;
    }
    if (run.length + run.blanks + 1 > room) {
        run.tooLong = true;
        return;
    }
    run.bytes[run.length + run.blanks] = c;
    run.length += run.blanks + 1;
    run.blanks = 0;
}

// A tag ends the run of character data before it: a run with something besides blanks
// becomes the pending element's value (or a level -1 node when nothing is pending).
void finishText(XmlParseState& state) {
    XmlTextRun& run = state.text;
    if (run.tooLong) {
        markOverflow(state, "node value");
    } else if (run.length > 0) {
        appendNode(state, state.pendingLevel, state.pendingName, run.bytes, run.length, kTextFormat);
        clearPending(state);
    }
    run.length = 0;
    run.blanks = 0;
    run.tooLong = false;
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

void appendAttributes(XmlParseState& state, int depth, const char** attributes) {
    for (const char** a = attributes; a && a[0] && a[1]; a += 2) {
        char local[kQnameBuffer];
        if (!localName(a[0], local)) return markOverflow(state, "attribute name");
        appendNode(state, kAttributeLevel + depth, local, a[1], kStartFormat);
    }
}

void startInner(XmlParseState& state, int depth, const char* name, const char** attributes) {
    flushPending(state, kStartFormat);
    state.pendingLevel = depth;
    appendAttributes(state, depth, attributes);
    char local[kQnameBuffer];
    if (!localName(name, local) || !copy_fits(state.pendingName, local)) return markOverflow(state, "element name");
}

void startRoot(XmlParseState& state, const char* name) {
    clearPending(state);
    char local[kQnameBuffer];
    if (!localName(name, local)) return markOverflow(state, "element name");
    appendNode(state, 0, local, "", kStartFormat);
}

}  // namespace

void xml_parse_begin(XmlParseState* state, XmlNodeList* list) {
    // Nodes are written whole as they are added and never read past the count, so the
    // list's pages stay untouched until a document needs them.
    list->count = 0;
    std::memset(state, 0, sizeof *state);
    state->list = list;
    clearPending(*state);
}

void startElement(void* userData, const char* name, const char** attributes) {
    XmlParseState& state = stateOf(userData);
    finishText(state);
    if (state.depth == 0) {
        startRoot(state, name);
    } else if (state.depth >= 1 && state.depth <= kMaxElementDepth) {
        startInner(state, state.depth, name, attributes);
    } else {
        client_log(1, "startElement:: default(%d)\n", state.depth);
    }
    ++state.depth;
}

void endElement(void* userData, const char* name) {
    XmlParseState& state = stateOf(userData);
    finishText(state);
    flushPending(state, kEndFormat);
    --state.depth;
}

// Character data only gathers: the text is complete, and stored, at the next tag.
void charhndl(void* userData, const char* text, int length) {
    XmlParseState& state = stateOf(userData);
    for (int i = 0; i < length; ++i) addTextByte(state.text, text[i]);
}
