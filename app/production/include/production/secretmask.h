// production/secretmask.h - identities shown or logged without their
// secret parts.
//
//  - MaskUid: a UID "id:password:rest" keeps its text up to and including
//    the second ":"; what follows becomes "***". A UID with fewer than two
//    colons is shown whole but for its last 4 characters (as MaskKey).
//  - UidPassword: what follows a UID's second ":" (its secret part); empty
//    for a UID with fewer than two colons.
//  - MaskKey: all but the last 4 characters become "*" (a key of 4
//    characters or fewer becomes all "*").
//  - MaskJsonMember: a JSON text with the value of every top-level text
//    member of that name (in any case) replaced by MaskKey of it; every
//    text (not JSON, a reply cut short, the member below the top too) is also
//    read as plain text: after each quoted name (any case) and its ":" the value is
//    masked up to its closing quote or the end; a text without one comes
//    back unchanged.
//  - MaskEveryCopy: every copy of `secret` in `text`, compared byte by byte
//    (a reply's encoding is not known), replaced by "******"; an empty
//    secret changes nothing.
#pragma once

#include <string>
#include <string_view>

std::string MaskUid(std::string_view uid);
std::string_view UidPassword(std::string_view uid);
std::string MaskKey(std::string_view key);
std::string MaskJsonMember(std::string_view json, const char* member);
std::string MaskEveryCopy(std::string text, std::string_view secret);
