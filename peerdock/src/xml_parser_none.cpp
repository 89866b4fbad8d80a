// xml_parser_none.cpp - the parser door of a build that carries no copy of
// the XML parser: XmlToKeyList then refuses every text. A build with the
// copy links its adapter in place of this file.
#include "pd_xml.h"

const PdXmlParser* PdXmlBuiltinParser() {
    return nullptr;
}
