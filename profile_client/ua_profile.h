// The UA-profile query: one authorized GET to the profile server, its XML answer
// flattened into a node list under the parser lock, and the nodes classified into the
// fixed-layout record UAProfileInfo.
//
// Capacities: an answer that does not fit a field or a table of these records (or of
// the node list) is refused whole with -21; nothing is cut and nothing is dropped, so a
// record that comes back with 0 holds the answer complete.
#pragma once
#include <cstddef>
#include <cstdint>

// Result of getUAProfile (and getMappingInfo) for an answer that cannot be read into
// the record: not well-formed, empty, or larger than a field or table.
const int kAnswerNotReadable = -21;

struct ProfileProperty {
    char component[50];  // identifier of the component it was found in
    char section[200];   // identifier of the section; empty outside a section
    char name[40];
    int32_t value_count;
    char values[40][200];  // in document order
};

struct ProfileComponent {
    char name[50];
    int32_t prop_count;
    char prop_names[40][40];
    ProfileProperty props[40];
};

struct ProfileSection {
    char name[200];
    int32_t prop_count;
    char prop_names[10][40];
    ProfileProperty props[10];
};

// Several megabytes: allocate it on the heap. getUAProfile does not clear it whole: it
// sets the texts before the tables and the counters, and classify_xml writes every entry
// whole as it creates it, so only what lies within the counters belongs to the answer.
// One record can thus serve query after query (one per thread at a time), and an answer
// touches only the pages it needs.
struct UAProfileInfo {
    char uri[128];
    char body[20000];
    char model[128];
    int32_t result_code;
    char result_msg[100];
    int32_t component_count;
    int32_t section_count;
    char component_names[10][50];
    char section_names[30][200];
    ProfileComponent components[10];
    ProfileSection sections[30];
};

// Node levels: 0 to 7 an element at that depth; 1000 + d an attribute of an element at
// depth d; -1 a text run that arrived when no element was pending.
const int kMaxElementDepth = 7;
const int kAttributeLevel = 1000;
const int kStrayTextLevel = -1;

struct XmlNode {
    int32_t level;
    char name[200];   // local name (the part after the first ':')
    char value[420];  // the element's text before its first child, or the attribute value
};

struct XmlNodeList {
    int32_t count;
    XmlNode nodes[200];
};

// The character data since the last tag. Expat hands an element's text over in pieces
// (split at every entity or character reference, at line ends and at its buffer size);
// they are joined here, without the leading and trailing blanks, into room for one node
// value. A text that does not fit is marked too long, never cut.
struct XmlTextRun {
    char bytes[sizeof(XmlNode::value)];
    size_t length;  // the text so far, up to its last non-blank byte
    size_t blanks;  // blanks after it, kept in `bytes` while they fit
    bool tooLong;
};

// What the callbacks of one parse share. It belongs to the regulate_data call and is
// handed to the callbacks as the parser's user data, so parses never share state.
struct XmlParseState {
    XmlNodeList* list;
    int depth;
    int pendingLevel;                      // -1 when no element is pending
    char pendingName[sizeof(XmlNode::name)];
    XmlTextRun text;
    const char* overflow;  // what did not fit first; nothing is stored after it
};

// Expat's callbacks. They receive the document's own bytes (see regulate_data) and only
// flatten the document into the parse's node list. The user data is the XmlParseState.
// An element's node is written with its text once the next tag (a child's start or its
// own end) shows the text complete.
void startElement(void* userData, const char* name, const char** attributes);
void endElement(void* userData, const char* name);
void charhndl(void* userData, const char* text, int length);

// Starts a parse into `list`: zero-fills it, and sets `state` to an empty parse (depth 0,
// nothing pending, no text, no overflow) that appends to it.
void xml_parse_begin(XmlParseState* state, XmlNodeList* list);

// Fills the classified fields (model, result, components, sections) of `result` from the
// nodes, adding to the counters as they stand (getUAProfile sets them to 0 first). 0, or -1 (logged) when a text or a table entry did not fit the record; the
// record is then incomplete and must not be used.
int classify_xml(UAProfileInfo* result, const XmlNodeList* list);

// The model of a record that getUAProfile filled (no check).
char* getModel(UAProfileInfo* result);

// Asks the profile server for the profile of one handset. `kind` is "mdn", "cid", "min"
// (port 85) or "uri" (a full profile URL, port 80). Account, password and value lose
// their trailing blanks in place. 0 on success; -1 for bad arguments (also a URI or a
// request text that would not fit); -3 no memory; -21 an answer that cannot be read;
// otherwise what request_proc returned (a negative code or an HTTP status).
int getUAProfile(char* account, char* password, char* value, const char* kind, UAProfileInfo* result);
