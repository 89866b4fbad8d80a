// xmltokeylist.h - flattening an XML reply into a keyed list.
//
// Called by the cloud session on the engine's thread for each cloud reply;
// safe from any thread (it keeps no state besides the list it fills).
#ifndef PEERDOCK_XMLTOKEYLIST_H
#define PEERDOCK_XMLTOKEYLIST_H

#include <cstddef>

struct LList;

// Parses a copy of the len bytes of text (never the caller's bytes, never
// past len) and appends to list, for the root element and each element on
// its sibling chain: its name with its text, then "ver" with "1.0" when its
// first attribute is ver="1.0" (else "NO_VER"), then name and text of each
// child on the first child's sibling chain, each followed by its own
// children's names and texts. Deeper elements, and further elements of a
// name already met at a level, are not listed.
//
// Returns 0, also when the text is not well-formed (nothing is appended
// then); -1 for a null argument, when memory runs out, or when the build
// carries no XML parser.
int XmlToKeyList(const char* text, size_t len, LList* list);

#endif  // PEERDOCK_XMLTOKEYLIST_H
