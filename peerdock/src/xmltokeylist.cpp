// xmltokeylist.cpp - the two-level walk over a parsed cloud reply.
#include "xmltokeylist.h"

#include <atomic>
#include <cstring>

#include "llist.h"
#include "pd_alloc.h"
#include "pd_log.h"
#include "pd_xml.h"

namespace {

// Flattens a parsed reply, down to the grandchildren of each top element, into name and text pairs
// on the caller's list. XmlToKeyList gets a parser from PdXmlActiveParser, runs it on a private
// copy and appends while walking the tree. The parser is reached only through its function table.
// The one shared state is this pointer, which overrides the built-in parser while it is not null.
std::atomic<const PdXmlParser*> g_test_parser{nullptr};

const char* OrEmpty(const char* text) {
    return text != nullptr ? text : "";
}

void AddElement(const PdXmlParser& xml, const void* element, LList* list) {
    LListAddStr(list, OrEmpty(xml.name(element)), OrEmpty(xml.text(element)));
}

}  // namespace

void PdXmlUseParserForTest(const PdXmlParser* parser) {
    g_test_parser.store(parser);
}

// Null when no override is set and the build has no parser. XmlToKeyList asks once per call, so a
// swap cannot mix two parsers on one tree.
const PdXmlParser* PdXmlActiveParser() {
    const PdXmlParser* parser = g_test_parser.load();
    return parser != nullptr ? parser : PdXmlBuiltinParser();
}

int XmlToKeyList(const char* text, size_t len, LList* list) {
    if (text == nullptr || list == nullptr) {
        return -1;
    }
    const PdXmlParser* xml = PdXmlActiveParser();
    if (xml == nullptr) {
        PD_LOGE("XmlToKeyList: this build carries no XML parser");
        return -1;
    }
    // The parser works in place; the caller's bytes stay untouched.
    char* copy = static_cast<char*>(PdMalloc(len + 1));
    if (copy == nullptr) {
        return -1;
    }
    std::memcpy(copy, text, len);
    copy[len] = '\0';

    void* root = xml->parse(copy, len);
    if (root == nullptr) {
        PdFree(copy);
        return -1;
    }
    // A reply that is not well-formed gives nothing: half a reply could
    // carry a command without the keys that belong to it.
    if (OrEmpty(xml->error(root))[0] == '\0') {
        for (const void* element = root; element != nullptr; element = xml->sibling(element)) {
            AddElement(*xml, element, list);
            const char* attr = xml->first_attr_name(element);
            const char* value = xml->first_attr_value(element);
            bool versioned = attr != nullptr && value != nullptr && std::strcmp(attr, "ver") == 0 &&
                             std::strcmp(value, "1.0") == 0;
            // Added even without attributes: ver="2.0" or a first attribute of another name gives
            // "NO_VER".
            LListAddStr(list, "ver", versioned ? "1.0" : "NO_VER");
            for (const void* child = xml->child(element); child != nullptr;
                 child = xml->sibling(child)) {
                AddElement(*xml, child, list);
                for (const void* grandchild = xml->child(child); grandchild != nullptr;
                     grandchild = xml->sibling(grandchild)) {
                    AddElement(*xml, grandchild, list);
                }
            }
        }
    }
    // The tree goes before the copy, because an in-place parser may leave names and texts pointing
    // into it.
    xml->free(root);
    PdFree(copy);
    return 0;
}
