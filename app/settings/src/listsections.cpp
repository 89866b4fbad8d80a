// List sections of Quorvex.ini (see settings/listsections.h).
#include "settings/listsections.h"

#include "pl/inidoc.h"
#include "pl/profile.h"
#include "pl/str.h"
#include "settings/stationini.h"
#include "stationlog.h"

namespace cfg {
namespace {

// After cleaning: a key that would not read back as itself is refused.
bool IsKeyAcceptable(std::string_view key) {
    return !key.empty() && key.find('=') == std::string_view::npos &&
           pl::IniDocument::IsValidKeyName(key);
}

int WriteEntry(const ListSection& list, std::string_view rawKey, std::string_view rawValue,
               bool replace) {
    if (list.kind != ListKind::Append) {
        return kListNotWritable;
    }
    // The file trims blanks around keys and values when it reads them.
    const std::string key = pl::str::Trim(StripLineBreaks(rawKey), " \t");
    const std::string value = pl::str::Trim(StripLineBreaks(rawValue), " \t");
    if (!IsKeyAcceptable(key)) {
        return kListKeyRefused;
    }
    int result = kListUnchanged;
    bool ok = pl::UpdateProfile(StationIniPath(), [&](pl::IniDocument& doc) {
        std::optional<std::string_view> old = doc.Value(list.name, key);
        if (old && (!replace || *old == value)) {
            return true;  // nothing to write
        }
        result = old ? kListReplaced : kListAppended;
        return doc.Set(list.name, key, value);
    });
    if (!ok) {
        detail::LogWriteFailure(list.name, key);
        return kListWriteFailed;
    }
    return result;
}

}  // namespace

std::string StripLineBreaks(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        if (c != '\r' && c != '\n' && c != '\0') {
            out += c;
        }
    }
    return out;
}

std::vector<ListEntry> ReadListEntries(const ListSection& list) {
    std::vector<ListEntry> entries;
    for (std::string& line : pl::LoadProfile(StationIniPath())->SectionLines(list.name)) {
        // The engine gives "key=value" with both trimmed; a key never holds
        // "=", so the first one is the separator.
        std::size_t eq = line.find('=');
        if (eq == std::string::npos) {
            entries.push_back(ListEntry{std::string(), std::move(line)});
        } else {
            entries.push_back(ListEntry{line.substr(0, eq), line.substr(eq + 1)});
        }
    }
    return entries;
}

std::vector<std::string> ReadListItems(const ListSection& list) {
    const bool showKeys = list.name == ODMAppLink::kSection;
    std::vector<std::string> items;
    for (ListEntry& entry : ReadListEntries(list)) {
        items.push_back(std::move(showKeys ? entry.key : entry.value));
    }
    return items;
}

int AppendListEntry(const ListSection& list, std::string_view key, std::string_view value) {
    return WriteEntry(list, key, value, false);
}

int SetListEntry(const ListSection& list, std::string_view key, std::string_view value) {
    return WriteEntry(list, key, value, true);
}

}  // namespace cfg
