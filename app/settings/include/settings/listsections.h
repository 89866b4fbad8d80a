// settings/listsections.h - the list sections of Quorvex.ini.
//
// A list section fills a list box: every line is one entry, in file order.
// The key of a line is the text before its first "=", the value the text
// after it; a line without "=" has an empty key and the whole line as value.
// The whole section is read, however long it is: the program itself appends
// to [Maker], [Dealer] and [ODMAppLink], and a cut after the first 1024 bytes
// would hide exactly the entries it added last.
//
// Only lists of kind Append are written, and only through these functions:
//  - AppendListEntry adds "key=value" when the section lacks that key (names
//    compare without regard to case) and leaves an existing entry as it is.
//    Keys and values come from outside (the platform's maker and dealer
//    names), so CR, LF and NUL are stripped from both first; a key that then
//    holds "=", starts with ";" or "[", or is blank is refused. No text can
//    add a key or a section this way.
//  - SetListEntry also replaces the value of an existing key (the settings
//    window edits [ODMAppLink] links); same cleaning.
// Each is one locked read-modify-write of the file (UpdateProfile).
// Callable from any thread.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "settings/stationkeys.h"

namespace cfg {

struct ListEntry {
    std::string key;    // empty for a line without "="
    std::string value;  // the whole line for a line without "="
};

std::vector<ListEntry> ReadListEntries(const ListSection& list);
// The texts a list box shows, in file order: the values, or for [ODMAppLink]
// the keys (the app names).
std::vector<std::string> ReadListItems(const ListSection& list);

enum ListWriteResult {
    kListAppended = 0,   // the entry was added
    kListReplaced = 1,   // SetListEntry changed an existing entry
    kListUnchanged = 2,  // the key was there already (AppendListEntry), or held that value
    kListKeyRefused = -1,
    kListNotWritable = -2,  // not a list the program extends
    kListWriteFailed = -3,  // the file could not be written (logged)
};

int AppendListEntry(const ListSection& list, std::string_view key, std::string_view value);
int SetListEntry(const ListSection& list, std::string_view key, std::string_view value);

// The text with CR, LF and NUL removed.
std::string StripLineBreaks(std::string_view text);

}  // namespace cfg
