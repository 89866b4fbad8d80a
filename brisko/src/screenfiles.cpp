// 7-inch screen test-list files (brisko/screenfiles.h).
#include "brisko/screenfiles.h"

#include <cjson/cJSON.h>
#include <sys/stat.h>

#include <memory>

#include "brisko/cardfiles.h"
#include "pl/file.h"
#include "pl/path.h"

namespace brisko {
namespace {

using JsonPtr = std::unique_ptr<cJSON, decltype(&cJSON_Delete)>;

// The holder is null when the text does not parse. The length is passed along, so the view needs
// no terminating zero.
JsonPtr Parse(std::string_view text) {
    return JsonPtr(cJSON_ParseWithLength(text.data(), text.size()), &cJSON_Delete);
}

// Gives the whole file or nothing: a failed open, a read error or too many bytes drops what was
// read so far. An empty file is still a result, an empty string.
std::optional<std::string> ReadWhole(const std::string& path) {
    // Only a regular file is read: opening a pipe (a stick with a Linux file
    // system may hold one among the files the walks read) would wait for a
    // writer for ever.
    struct stat st {};
    if (::stat(pl::NativePath(path).c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
        return std::nullopt;
    }
    pl::File file;
    if (!file.Open(path, pl::File::modeRead | pl::File::shareDenyNone)) {
        return std::nullopt;
    }
    std::string text;
    char buf[8192];
    try {
        for (;;) {
            const std::size_t n = file.Read(buf, sizeof buf);
            if (n == 0) {
                return text;
            }
            text.append(buf, n);
            // Tested after each chunk, so an oversized file is given up at most 8192 bytes past
            // the limit. A file of exactly the limit is accepted.
            if (text.size() > kMaxScreenFileBytes) {
                return std::nullopt;
            }
        }
    } catch (const pl::FileError&) {
        return std::nullopt;
    }
}

// lstat looks at the link itself, where stat would follow it. Both folder walks skip linked
// folders, because a link back to a parent would make the recursion go round, and another could
// lead out of the tree.
bool IsFolderLink(const std::string& path) {
    struct stat st {};
    return ::lstat(pl::NativePath(path).c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

}  // namespace

// Text comes back only with result 1. Result -1 means no JSON or no "TestList", and 0 means that
// nothing was changed or the printing failed.
std::optional<std::string> PatchScreenText(std::string_view text, const ScreenPatch& patch,
                                           const LogSink& log, int& result) {
    const JsonPtr doc = Parse(text);
    const cJSON* list = doc ? cJSON_GetObjectItem(doc.get(), "TestList") : nullptr;
    if (list == nullptr) {
        result = -1;
        return std::nullopt;
    }
    bool changed = false;
    const cJSON* entry = nullptr;
    cJSON_ArrayForEach(entry, list) {
        cJSON* member = nullptr;
        // cJSON_ArrayForEach follows child pointers, so it walks the values of an object as well
        // as the items of an array.
        cJSON_ArrayForEach(member, entry) {
            const std::pair<const char*, const std::string*> keys[] = {{"essid", &patch.ssid},
                                                                       {"psk", &patch.psk}};
            for (const auto& [key, value] : keys) {
                // Only keys already present are replaced; none is added. cJSON_GetObjectItem
                // ignores case, so "ESSID" matches too and is written back as "essid".
                if (!cJSON_IsObject(member) || cJSON_GetObjectItem(member, key) == nullptr) {
                    continue;
                }
                // The flag is the same for the whole call, so either every key found is replaced
                // or none is. Without it the message is logged once per key found, twice for a
                // member holding both.
                if (patch.ssidEditFilled) {
                    // The tree frees the old item and takes over the new string, so doc stays the
                    // only owner.
                    cJSON_ReplaceItemInObject(member, key, cJSON_CreateString(value->c_str()));
                    changed = true;
                } else {
                    log("SSID为空，请连接路由器！！！", false);
                    changed = false;
                }
            }
        }
    }
    if (!changed) {
        result = 0;
        return std::nullopt;
    }
    char* printed = cJSON_Print(doc.get());
    if (printed == nullptr) {
        result = 0;
        return std::nullopt;
    }
    std::string out;
    for (const char* p = printed; *p != '\0'; ++p) {
        // cJSON escapes line breaks inside strings, so a raw '\n' here is only layout: "{\n"
        // becomes "{\r\n" and no value is altered.
        if (*p == '\n') {
            out += '\r';
        }
        out += *p;
    }
    cJSON_free(printed);
    result = 1;
    return out;
}

// Makes the same walk as PatchScreenText but changes nothing and stops at the first hit; one of
// the two keys is enough.
bool IsScreenText(std::string_view text) {
    const JsonPtr doc = Parse(text);
    const cJSON* list = doc ? cJSON_GetObjectItem(doc.get(), "TestList") : nullptr;
    if (list == nullptr) {
        return false;
    }
    const cJSON* entry = nullptr;
    cJSON_ArrayForEach(entry, list) {
        const cJSON* member = nullptr;
        cJSON_ArrayForEach(member, entry) {
            if (cJSON_IsObject(member) && (cJSON_GetObjectItem(member, "essid") != nullptr ||
                                           cJSON_GetObjectItem(member, "psk") != nullptr)) {
                return true;
            }
        }
    }
    return false;
}

// A file that cannot be read gives -1, like one without a test list. A failed write gives 0, so 1
// always means the file was replaced.
int PatchScreenJson(const std::string& file, const ScreenPatch& patch, const LogSink& log) {
    const std::optional<std::string> text = ReadWhole(file);
    if (!text) {
        return -1;
    }
    int result = 0;
    const std::optional<std::string> patched = PatchScreenText(*text, patch, log, result);
    if (!patched) {
        return result;
    }
    if (!pl::ReplaceFileWhole(file, *patched)) {
        log("写入七寸屏文件失败：" + file, false);
        return 0;
    }
    return 1;
}

bool IsScreenJson(const std::string& file) {
    const std::optional<std::string> text = ReadWhole(file);
    return text && IsScreenText(*text);
}

int PatchScreenFolder(const std::string& folder, const ScreenPatch& patch, const LogSink& log) {
    if (folder.empty()) {
        return 0;
    }
    bool found = false;
    // Once a file is patched the folder counts as patched: a later subfolder
    // without screen files must not turn the result into "none found", which
    // would make the outcome depend on the order the system lists entries.
    bool patched = false;
    for (const pl::FindData& entry : pl::FindFiles(folder + "\\*")) {
        if (entry.isHidden) {
            continue;
        }
        const std::string path = folder + "\\" + entry.name;
        // Set before the link and name tests, so a folder holding only skipped links or dotted
        // names returns 0; -1 is left for one with no visible entry.
        found = true;
        if (entry.isDir) {
            if (!IsFolderLink(path) && PatchScreenFolder(path, patch, log) == 1) {
                patched = true;
            }
            continue;
        }
        // Only names without a dot are tried: "list" is read, "list.json" is not.
        if (entry.name.find('.') == std::string::npos && PatchScreenJson(path, patch, log) == 1) {
            patched = true;
        }
    }
    if (!found) {
        return -1;
    }
    return patched ? 1 : 0;
}

// Searches depth first and returns the first match in listing order, or an empty string when there
// is none.
std::string FindScreenFile(const std::string& root) {
    for (const pl::FindData& entry : pl::FindFiles(root + "\\*")) {
        const std::string path = root + "\\" + entry.name;
        if (entry.isDir) {
            if (IsFolderLink(path)) {
                continue;
            }
            std::string found = FindScreenFile(path);
            if (!found.empty()) {
                return found;
            }
            continue;
        }
        if (entry.name.find('.') == std::string::npos && IsScreenJson(path)) {
            return path;
        }
    }
    return {};
}

}  // namespace brisko
