// xml_text.h - attribute values of the SOUP and vorn requests the client
// builds: user names, passwords, dates and application names go in quoted.
#ifndef PDCLIENT_XML_TEXT_H
#define PDCLIENT_XML_TEXT_H

#include <string>

namespace pdclient {

// text with &, <, > and " written as entities, for a double-quoted
// attribute value.
std::string XmlEscape(const std::string& text);

}  // namespace pdclient

#endif  // PDCLIENT_XML_TEXT_H
