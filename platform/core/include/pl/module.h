// pl/module.h - shared libraries loaded from the program folder only.
//
// Stands in for LoadLibrary/GetProcAddress/FreeLibrary. The station loads
// its label library by file name ("VornReport.dll") for each print; here
// that becomes <program folder>/libVornReport.so, else the given name in the
// program folder, and nothing else.
//
// Promises:
//  (1) Only absolute paths inside the program folder reach dlopen: no system
//      search path, no current directory, no name with a separator or "..",
//      so no library planted elsewhere can be loaded in its place.
//  (2) Libraries load with RTLD_NOW | RTLD_LOCAL. A library that links Qt is
//      marked RTLD_NODELETE (unloading Qt code crashes at exit); destroying
//      the Library object stays the caller's "free" all the same.
//  (3) GetProc gives nullptr for a missing symbol. Symbols are looked up by
//      name (Windows ordinals become names).
// Any thread may load; one Library object belongs to one caller.
#pragma once

#include <memory>
#include <string>
#include <string_view>

namespace pl {

class Library {
  public:
    // Loads `name` (CP936) from the program folder. Returns nullptr when no
    // candidate exists or dlopen refuses it; `error` then gets the reason.
    static std::unique_ptr<Library> Load(std::string_view name, std::string* error = nullptr);

    ~Library();  // dlclose (a no-op for RTLD_NODELETE libraries)
    Library(const Library&) = delete;
    Library& operator=(const Library&) = delete;

    void* GetProcAddress(const char* symbol) const;
    template <class F>
    F GetProc(const char* symbol) const {
        return reinterpret_cast<F>(GetProcAddress(symbol));
    }

    const std::string& Path() const { return m_path; }  // native path that was loaded
    bool KeptLoaded() const { return m_noDelete; }      // marked RTLD_NODELETE

  private:
    Library(void* handle, std::string path, bool noDelete)
        : m_handle(handle), m_path(std::move(path)), m_noDelete(noDelete) {}

    void* m_handle;
    std::string m_path;
    bool m_noDelete;
};

}  // namespace pl
