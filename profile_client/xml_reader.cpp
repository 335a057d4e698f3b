/*
 * Parses a profile answer with Expat reading it as single bytes, then turns each UTF-8 piece Expat
 * delivers back into the document's bytes before it reaches startElement, endElement and charhndl.
 * regulate_data owns the parse state for one call and hands it to Expat as user data, which passes
 * it to onStart, onEnd and onText. parseBody reads the whole body in a single final XML_Parse call
 * and fails on a parser error or an overflow the callbacks marked.
 */
#include "profile_client/xml_reader.h"

#include "profile_client/client_log.h"
#include "profile_client/ua_profile.h"

#include <expat.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// A stock Expat reads ISO-8859-1 with exactly the byte rules wanted for EUC-KR text:
// every byte from 0x80 up is one character, control bytes are refused, the declared
// encoding is ignored and a byte-order mark still switches the reading. Its UTF-8 output
// is turned back into the document's bytes before the callbacks see it.
const char kSingleByteReading[] = "ISO-8859-1";

// "regulate_data:: 응답이 처리 한도를 넘었습니다.(%s)\n"
const char kTooLarge[] =
    "regulate_data:: \xc0\xc0\xb4\xe4\xc0\xcc \xc3\xb3\xb8\xae \xc7\xd1\xb5\xb5\xb8\xa6 "
    "\xb3\xd1\xbe\xfa\xbd\xc0\xb4\xcf\xb4\xd9.(%s)\n";

// Length of a UTF-8 sequence from its lead byte; a stray continuation byte (0x80 to 0xBF) counts
// as 1, e.g. 0xEA gives 3.
size_t sequenceLength(unsigned char lead) {
    if (lead >= 0xF0) return 4;
    if (lead >= 0xE0) return 3;
    if (lead >= 0xC0) return 2;
    return 1;
}

std::string documentBytes(const char* utf8, size_t length) {
    // Converting never makes the text longer, so `length` bytes are enough and the resize trims to
    // what was written.
    std::string bytes(length, '\0');
    bytes.resize(utf8_to_document_bytes(utf8, length, &bytes[0]));
    return bytes;
}

std::string documentBytes(const char* utf8) { return documentBytes(utf8, std::strlen(utf8)); }

void XMLCALL onStart(void* userData, const XML_Char* name, const XML_Char** attributes) {
    std::vector<std::string> texts;
    // Names and values alternate up to a null entry; the pointers are collected only after `texts`
    // is full, because growing it could move the strings and leave earlier c_str() pointers
    // dangling.
    for (const XML_Char** a = attributes; *a; ++a) texts.push_back(documentBytes(*a));
    std::vector<const char*> pointers;
    for (const std::string& t : texts) pointers.push_back(t.c_str());
    pointers.push_back(nullptr);
    startElement(userData, documentBytes(name).c_str(), pointers.data());
}

void XMLCALL onEnd(void* userData, const XML_Char* name) { endElement(userData, documentBytes(name).c_str()); }

void XMLCALL onText(void* userData, const XML_Char* text, int length) {
    if (length <= 0) return;
    std::string bytes = documentBytes(text, static_cast<size_t>(length));
    charhndl(userData, bytes.data(), static_cast<int>(bytes.size()));
}

int parseBody(XML_Parser parser, const char* body, const XmlParseState& state) {
    size_t length = std::strlen(body);
    // The list was already emptied by xml_parse_begin, so a skipped body leaves zero nodes.
    if (length < 2) return 0;
    if (XML_Parse(parser, body, static_cast<int>(length), 1) == XML_STATUS_ERROR) {
        client_log(1, "regulate_data:: %s at line %d\n", XML_ErrorString(XML_GetErrorCode(parser)),
                   static_cast<int>(XML_GetCurrentLineNumber(parser)));
        return -1;
    }
    // Checked only after a clean parse: once an overflow is marked, the callbacks store nothing
    // more but Expat reads on to the end.
    if (state.overflow) {
        client_log(1, kTooLarge, state.overflow);
        return -1;
    }
    return 0;
}

}  // namespace

size_t utf8_to_document_bytes(const char* utf8, size_t length, char* out) {
    const unsigned char* in = reinterpret_cast<const unsigned char*>(utf8);
    size_t read = 0;
    size_t written = 0;
    while (read < length) {
        size_t size = sequenceLength(in[read]);
        if (size > length - read) size = length - read;  // a cut sequence is copied as it is
        // Only leads up to 0xC3 with a continuation byte fold to one byte, e.g. C3 A9 becomes
        // (0x03 << 6) | 0x29 = 0xE9.
        bool upToFF = size == 2 && in[read] <= 0xC3 && (in[read + 1] & 0xC0) == 0x80;
        if (upToFF) {
            out[written++] = static_cast<char>(((in[read] & 0x1F) << 6) | (in[read + 1] & 0x3F));
        } else {
            std::memcpy(out + written, in + read, size);
            written += size;
        }
        read += size;
    }
    // This terminator is why `out` needs length + 1 bytes.
    out[written] = '\0';
    return written;
}

int regulate_data(const char* body, XmlNodeList* list) {
    XmlParseState state;
    xml_parse_begin(&state, list);
    XML_Parser parser = XML_ParserCreate(kSingleByteReading);
    if (!parser) {
        client_log(1, "regulate_data:: Couldn't allocate memory for parser\n");
        return -1;
    }
    // `state` lives on this stack frame, so the parser must be freed before returning, as it is on
    // every path below.
    XML_SetUserData(parser, &state);
    XML_SetElementHandler(parser, onStart, onEnd);
    XML_SetCharacterDataHandler(parser, onText);
    int result = parseBody(parser, body, state);
    XML_ParserFree(parser);
    return result;
}
