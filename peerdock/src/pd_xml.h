// pd_xml.h - the XML parser as XmlToKeyList sees it.
//
// The library reaches its XML parser through this table only: the utility
// library's parser source, built into this library over the C heap under a
// hidden prefix of its own (xml_parser_cezxml.cpp). Nothing of it is
// exported, so a host that also loads the utility library's parser meets no
// clash.
//
// Element pointers belong to the tree returned by parse and die with free.
#ifndef PEERDOCK_PD_XML_H
#define PEERDOCK_PD_XML_H

#include <cstddef>

struct PdXmlParser {
    // Parses the len bytes at text (changed in place; they must outlive the
    // tree). Returns the root, or null when no tree could be built at all
    // (no memory). A text that is not well-formed keeps the elements read
    // so far and leaves an error text in the root.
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
    // Value of the element's first attribute of that name, null when none.
    const char* (*attr)(const void* element, const char* name);
};

// The parser this build carries, or null.
const PdXmlParser* PdXmlBuiltinParser();

// Test hook: the parser XmlToKeyList uses from now on (null = the built-in).
void PdXmlUseParserForTest(const PdXmlParser* parser);

// The parser XmlToKeyList uses.
const PdXmlParser* PdXmlActiveParser();

#endif  // PEERDOCK_PD_XML_H
