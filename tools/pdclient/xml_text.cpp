// xml_text.cpp - see xml_text.h.
#include "xml_text.h"

namespace pdclient {

// Copies the text in one pass, so an ampersand that already starts an entity is escaped again;
// apostrophes stay as they are, since the values stand in double quotes.
std::string XmlEscape(const std::string& text) {
    std::string out;
    for (char c : text) {
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += "&quot;";
                break;
            default:
                out += c;
        }
    }
    return out;
}

}  // namespace pdclient
