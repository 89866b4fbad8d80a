// xml_parser_cezxml.cpp - the parser door over the library's own copy of the
// XML parser: the utility library's cezxml sources, compiled into this
// library on the C heap under the hidden prefix pd_cezxml_ (CMakeLists.txt
// sets CEZXML_HEAP and CEZXML_PREFIX for them and for this file), so a host
// that also loads the utility library meets no clash and shares no
// allocator with it.
#include "cezxml_impl.h"  // renames the cezxml_* calls below to the copy's names
#include "pd_xml.h"

namespace {

cezxml* El(const void* element) {
    return static_cast<cezxml*>(const_cast<void*>(element));
}

const PdXmlParser kCezxmlParser = {
    // The heap copy takes no allocator; null only when memory runs out.
    [](char* text, size_t len) -> void* { return cezxml_parse_str(nullptr, text, len); },
    [](const void* root) -> const char* { return cezxml_error(El(root)); },
    [](void* root) { cezxml_free(El(root)); },
    [](const void* element) -> const char* { return El(element)->name; },
    [](const void* element) -> const char* { return El(element)->txt; },
    [](const void* element) -> const char* {
        char** attr = El(element)->attr;
        return attr != nullptr ? attr[0] : nullptr;
    },
    [](const void* element) -> const char* {
        char** attr = El(element)->attr;
        return attr != nullptr && attr[0] != nullptr ? attr[1] : nullptr;
    },
    [](const void* element) -> const void* { return El(element)->child; },
    [](const void* element) -> const void* { return El(element)->sibling; },
    [](const void* element, const char* name) -> const char* {
        return cezxml_attr(El(element), name);
    },
};

}  // namespace

const PdXmlParser* PdXmlBuiltinParser() {
    return &kCezxmlParser;
}
