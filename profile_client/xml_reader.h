// Reading a profile answer with Expat. The answers are in EUC-KR, which Expat does not
// know; they are read as single bytes instead, and the callbacks get the document's own
// bytes unchanged (see regulate_data).
#pragma once
#include <cstddef>

struct XmlNodeList;

// Parses the NUL-terminated body into `list` through startElement, endElement and
// charhndl. 0 when the body parsed; -1 (logged) when the parser cannot be made, the body
// is not well-formed, or the document did not fit the list. A body shorter than 2 bytes
// is not parsed: 0 with an empty list. An element's text is all its character data
// before its first child (or its end), joined and trimmed; one longer than a node value
// refuses the document. The parse state belongs to the call; getUAProfile still holds
// the parser lock around it.
//
// What the callbacks receive: every byte of the document as it is (the two bytes of a
// Korean character stay those two bytes); line ends and attribute values normalised as
// XML requires; a numeric character reference to a character above U+00FF as its UTF-8
// bytes, one up to U+00FF as the single byte of that value. The document's encoding
// declaration changes nothing; a leading byte-order mark is honoured (UTF-8 or UTF-16
// from there on).
int regulate_data(const char* body, XmlNodeList* list);

// Turns the parser's UTF-8 back into the document's bytes: each character up to U+00FF
// becomes the byte of its value, any other character keeps its UTF-8 bytes. Writes at
// most `length` bytes and a NUL to `out` (which needs length + 1 bytes); returns the
// number of bytes written before the NUL.
size_t utf8_to_document_bytes(const char* utf8, size_t length, char* out);
