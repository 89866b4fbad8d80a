// p2pinfo.cpp - status list and its file.
#include "p2pinfo.h"

#include <unistd.h>

#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "llist.h"
#include "pd_alloc.h"
#include "pd_log.h"

namespace {

constexpr size_t kFileTextSize = 2000;

std::mutex g_info_lock;     // the list, its print and the file write
LList* g_info = nullptr;    // guarded by g_info_lock
char g_info_dir[PATH_MAX];  // guarded by g_info_lock; "" = current directory

// dir/name into out; false when it does not fit.
bool PathIn(const char* dir, const char* name, char* out, size_t size) {
    int n = dir[0] == '\0' ? std::snprintf(out, size, "%s", name)
                           : std::snprintf(out, size, "%s/%s", dir, name);
    return n > 0 && static_cast<size_t>(n) < size;
}

}  // namespace

int LogFileWrite(const char* path, const char* mode, const char* format, ...) {
    char* text = static_cast<char*>(PdMalloc(kFileTextSize));
    if (text == nullptr) {
        PdPrintPlain("ROVIV err:no mem");
        return -1;
    }
    va_list args;
    va_start(args, format);
    int formatted = std::vsnprintf(text, kFileTextSize, format, args);
    va_end(args);
    size_t len = formatted < 0 ? 0 : std::strlen(text);

    FILE* file = std::fopen(path, mode);
    if (file == nullptr) {
        PdFree(text);
        return -1;
    }
    size_t written = std::fwrite(text, 1, len, file);
    bool closed = std::fclose(file) == 0;
    int result = static_cast<int>(written);
    if (written != len || !closed) {
        PdPrintPlain("ROVIV fwrite \"%s\" failed", text);
        result = -1;
    }
    PdFree(text);
    return result;
}

int P2PInfoSet(const char* key, const char* value) {
    if (key == nullptr || value == nullptr) {
        return -1;
    }
    std::lock_guard<std::mutex> guard(g_info_lock);
    if (g_info == nullptr) {
        g_info = LListInit();
        if (g_info == nullptr) {
            PdPrintPlain("P2PInfo List Init Err");
            return -1;
        }
    }
    if (LListGetStr(g_info, key) != nullptr) {
        P2PInfoUpdate(g_info, key, value);
    } else {
        LListAddStr(g_info, key, value);
    }

    char text[kLListPrintSize];
    text[0] = '\0';
    LListPrint(g_info, text, sizeof(text));
    // Drop the last line's ",\n"; when the print was cut inside a line the
    // last two characters go just the same, as readers of the file expect.
    size_t len = std::strlen(text);
    text[len >= 2 ? len - 2 : 0] = '\0';

    char temp_name[64];
    std::snprintf(temp_name, sizeof(temp_name), ".p2p.info.%ld.tmp", static_cast<long>(getpid()));
    char path[PATH_MAX];
    char temp[PATH_MAX];
    if (!PathIn(g_info_dir, "p2p.info", path, sizeof(path)) ||
        !PathIn(g_info_dir, temp_name, temp, sizeof(temp))) {
        return -1;
    }
    // Made new ("x": O_EXCL, which follows no link): whatever lies under the
    // temporary name goes first and is never written through.
    ::unlink(temp);
    if (LogFileWrite(temp, "wx", "{\n%s\n}\n", text) < 0) {
        ::unlink(temp);
        return -1;
    }
    if (std::rename(temp, path) != 0) {
        ::unlink(temp);
        return -1;
    }
    return 0;
}

// A host may unload the library after P2PSDKDeinit; the list must not stay
// behind as a leak of every load.
__attribute__((destructor)) static void FreeStatusListAtUnload() {
    std::lock_guard<std::mutex> guard(g_info_lock);
    if (g_info != nullptr) {
        LListDestroy(&g_info);
    }
}

void P2PInfoSetDirForTest(const char* dir) {
    std::lock_guard<std::mutex> guard(g_info_lock);
    std::snprintf(g_info_dir, sizeof(g_info_dir), "%s", dir != nullptr ? dir : "");
}

void P2PInfoResetForTest() {
    std::lock_guard<std::mutex> guard(g_info_lock);
    if (g_info != nullptr) {
        LListDestroy(&g_info);
    }
}
