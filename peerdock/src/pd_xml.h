// pd_xml.h - the XML parser as XmlToKeyList sees it.
//
// The library carries its own copy of the project's in-place XML parser,
// built on the C heap under a hidden prefix of its own, so that a host which
// also loads the utility library's exported parser meets no clash. This
// table is the one door through which the library reaches that copy; a
// build without the copy answers PdXmlBuiltinParser() with null.
//
// Element pointers belong to the tree returned by parse and die with free.
#ifndef PEERDOCK_PD_XML_H
#define PEERDOCK_PD_XML_H

#include <cstddef>

struct PdXmlParser {
    // Parses text (changed in place; it must outlive the tree). Returns the
    // root, or null when no tree could be built at all.
    void* (*parse)(char* text, size_t len);
    // Error text of a parse, "" when the document was well-formed.
    const char* (*error)(const void* root);
    void (*free)(void* root);
    const char* (*name)(const void* element);
    // Character text, "" when none.
    const char* (*text)(const void* element);
    // Name and value of the first attribute, null when the element has none.
    const char* (*first_attr_name)(const void* element);
    const char* (*first_attr_value)(const void* element);
    // First child, null when none.
    const void* (*child)(const void* element);
    // Next element of another name at the same level, null at the end.
    const void* (*sibling)(const void* element);
};

// The parser this build carries, or null.
const PdXmlParser* PdXmlBuiltinParser();

// Test hook: the parser XmlToKeyList uses from now on (null = the built-in).
void PdXmlUseParserForTest(const PdXmlParser* parser);

// The parser XmlToKeyList uses.
const PdXmlParser* PdXmlActiveParser();

#endif  // PEERDOCK_PD_XML_H
