// Loading shared libraries from the program folder (see pl/module.h).
#include "pl/module.h"

#include <dlfcn.h>
#include <link.h>
#include <sys/stat.h>

#include <cstring>

#include "pl/path.h"

namespace pl {
namespace {

// Opens a shared library that lies directly in the program folder and hands it out as an owning
// object. Load refuses names with path parts, builds the candidate paths, opens the first one that
// is a regular file and pins it in memory when it links Qt. Symbols are then looked up through the
// stored handle, which the destructor closes, so a symbol's address is good only while the library
// stays loaded.
bool EndsWithNoCase(std::string_view s, std::string_view tail) {
    if (s.size() < tail.size()) {
        return false;
    }
    for (size_t i = 0; i < tail.size(); ++i) {
        char a = s[s.size() - tail.size() + i];
        char b = tail[i];
        // Only the character of `s` is lowered, so `tail` has to be given in lower case.
        if (a >= 'A' && a <= 'Z') {
            a = static_cast<char>(a - 'A' + 'a');
        }
        if (a != b) {
            return false;
        }
    }
    return true;
}

bool IsRegularFile(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// True when the loaded object lists a Qt library among its DT_NEEDED entries.
bool LinksQt(void* handle) {
    struct link_map* map = nullptr;
    if (::dlinfo(handle, RTLD_DI_LINKMAP, &map) != 0 || map == nullptr || map->l_ld == nullptr) {
        return false;
    }
    const char* strtab = nullptr;
    // The string table gets a pass of its own: a DT_NEEDED value is just an offset into it, and
    // those entries may come before DT_STRTAB.
    for (const ElfW(Dyn)* d = map->l_ld; d->d_tag != DT_NULL; ++d) {
        if (d->d_tag == DT_STRTAB) {
            // ld.so relocates the dynamic section in place on most targets;
            // an address below the load base is still an offset.
            ElfW(Addr) addr = d->d_un.d_ptr;
            if (addr < map->l_addr) {
                addr += map->l_addr;
            }
            strtab = reinterpret_cast<const char*>(addr);
        }
    }
    if (strtab == nullptr) {
        return false;
    }
    for (const ElfW(Dyn)* d = map->l_ld; d->d_tag != DT_NULL; ++d) {
        if (d->d_tag == DT_NEEDED && std::strncmp(strtab + d->d_un.d_val, "libQt", 5) == 0) {
            return true;
        }
    }
    return false;
}

}  // namespace

std::unique_ptr<Library> Library::Load(std::string_view name, std::string* error) {
    auto fail = [error](std::string why) -> std::unique_ptr<Library> {
        if (error != nullptr) {
            *error = std::move(why);
        }
        return nullptr;
    };
    // Two dots are refused anywhere, so "a..b" fails as well as "..".
    if (name.empty() || name.find('/') != std::string_view::npos ||
        name.find('\\') != std::string_view::npos || name.find("..") != std::string_view::npos) {
        return fail("library name must be a plain file name");
    }
    const std::string folder = NativePath(GetModuleDir());
    // With an absolute path dlopen opens exactly that file and does not search the system's
    // library folders.
    if (folder.empty() || folder[0] != '/') {
        return fail("program folder unknown");
    }
    const std::string native = NativePath(name);

    std::string base = native;
    if (EndsWithNoCase(base, ".dll")) {
        base.resize(base.size() - 4);
    }
    // "foo.dll" is tried as libfoo.so, then as foo.dll; "libfoo.so" is found by the second form.
    const std::string candidates[] = {folder + "/lib" + base + ".so", folder + "/" + native};
    for (const std::string& path : candidates) {
        if (!IsRegularFile(path)) {
            continue;
        }
        // The first file present decides: if it fails to load, its error is returned and the other
        // candidate is not tried. RTLD_NOW makes unresolved functions fail here instead of at
        // their first call.
        void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (handle == nullptr) {
            const char* why = ::dlerror();
            return fail(why != nullptr ? why : "dlopen failed");
        }
        bool noDelete = false;
        if (LinksQt(handle)) {
            // Promote the loaded object to "never unload"; the extra
            // reference is dropped at once.
            void* again =
                ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NOLOAD | RTLD_NODELETE);
            if (again != nullptr) {
                ::dlclose(again);
                noDelete = true;
            }
        }
        return std::unique_ptr<Library>(new Library(handle, path, noDelete));
    }
    return fail("library not found in the program folder: " + candidates[0]);
}

Library::~Library() {
    if (m_handle != nullptr) {
        ::dlclose(m_handle);
    }
}

void* Library::GetProcAddress(const char* symbol) const {
    if (m_handle == nullptr || symbol == nullptr) {
        return nullptr;
    }
    return ::dlsym(m_handle, symbol);
}

}  // namespace pl
