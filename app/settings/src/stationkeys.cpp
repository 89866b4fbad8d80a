// The whole key table as lists (see settings/stationkeys.h): the table is
// expanded a second time, keeping only the addresses of its entries, so a key
// cannot be declared without being listed.
#include "settings/stationkeys.h"

namespace cfg {
namespace {

const Key* const kAllKeys[] = {
#define QV_SECTION(ns, name)
#define QV_LIST(ns, name, kind)
#define QV_KEY(ns, id, ...) &ns::id,
#define QV_KEY_NAMED(ns, id, ...) &ns::id,
#include "settings/stationkeys.def"
#undef QV_KEY_NAMED
#undef QV_KEY
#undef QV_LIST
#undef QV_SECTION
};

const ListSection* const kAllLists[] = {
#define QV_SECTION(ns, name)
#define QV_LIST(ns, name, kind) &ns::kList,
#define QV_KEY(ns, id, ...)
#define QV_KEY_NAMED(ns, id, ...)
#include "settings/stationkeys.def"
#undef QV_KEY_NAMED
#undef QV_KEY
#undef QV_LIST
#undef QV_SECTION
};

}  // namespace

std::span<const Key* const> AllKeys() {
    return kAllKeys;
}

std::span<const ListSection* const> AllListSections() {
    return kAllLists;
}

std::string SaveFailedText(std::string_view section, std::string_view name) {
    return "配置保存失败: [" + std::string(section) + "] " + std::string(name);
}

}  // namespace cfg
