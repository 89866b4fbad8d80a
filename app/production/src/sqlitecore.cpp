// The SQLite core of the stores (see sqlitecore.h).
#include "sqlitecore.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <map>
#include <mutex>

#include "pl/str.h"

namespace {

std::atomic<void (*)(int)> g_creationHook{nullptr};

void CreationStep(int step) {
    if (auto hook = g_creationHook.load()) {
        hook(step);
    }
}

std::string TempPath(const std::string& native) {
    return native + "-creating";
}

void RemoveTemp(const std::string& native) {
    const std::string temp = TempPath(native);
    ::unlink(temp.c_str());
    ::unlink((temp + "-journal").c_str());
}

std::string FolderOf(const std::string& native) {
    const size_t slash = native.rfind('/');
    return slash == std::string::npos ? "." : native.substr(0, slash + 1);
}

// Makes a rename durable: the folder's entry is on disk when this returns.
void SyncFolderOf(const std::string& native) {
    int fd = ::open(FolderOf(native).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

// Moves `temp` to `target` unless `target` exists. 0 when `target` now
// exists (`temp` is gone then), else errno.
int Publish(const std::string& temp, const std::string& target) {
    if (::renameat2(AT_FDCWD, temp.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0) {
        return 0;
    }
    int err = errno;
    if (err == EINVAL || err == ENOSYS) {
        // No RENAME_NOREPLACE here: link() never replaces either.
        err = ::link(temp.c_str(), target.c_str()) == 0 ? 0 : errno;
        if (err == 0) {
            ::unlink(temp.c_str());
            return 0;
        }
    }
    if (err == EEXIST) {
        ::unlink(temp.c_str());
        return 0;
    }
    return err;
}

// The folder lock held from BeginCreation to FinishCreation or
// AbandonCreation, by file: another process (or store) creating a file in
// the same folder waits instead of removing this one's "-creating" file.
std::mutex g_creationLocksMutex;
std::map<std::string, int> g_creationLocks;  // g_creationLocksMutex

void LockFolderFor(const std::string& native) {
    const int fd = ::open(FolderOf(native).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        return;  // the creation itself reports the folder's trouble
    }
    while (::flock(fd, LOCK_EX) != 0 && errno == EINTR) {
    }
    std::lock_guard<std::mutex> guard(g_creationLocksMutex);
    g_creationLocks[native] = fd;
}

void UnlockFolderFor(const std::string& native) {
    std::lock_guard<std::mutex> guard(g_creationLocksMutex);
    auto it = g_creationLocks.find(native);
    if (it != g_creationLocks.end()) {
        ::close(it->second);  // releases the flock
        g_creationLocks.erase(it);
    }
}

}  // namespace

bool NativeFileExists(const std::string& native) {
    struct stat st {};
    return ::stat(native.c_str(), &st) == 0;
}

bool NativeFileIsEmpty(const std::string& native) {
    struct stat st {};
    return ::stat(native.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size == 0;
}

sqlite3* OpenDatabase(const std::string& native, bool create, std::string& error) {
    sqlite3* db = nullptr;
    const int flags = SQLITE_OPEN_READWRITE | (create ? SQLITE_OPEN_CREATE : 0);
    if (sqlite3_open_v2(native.c_str(), &db, flags, nullptr) != SQLITE_OK) {
        error = db != nullptr ? sqlite3_errmsg(db) : "out of memory";
        sqlite3_close_v2(db);
        return nullptr;
    }
    // Rollback journal and synchronous=FULL are SQLite's defaults (a test
    // checks them); setting them here would read the schema, and wait for a
    // locked file, before the statement's own wait.
    sqlite3_busy_timeout(db, kBusyTimeoutMs);
    return db;
}

sqlite3* BeginCreation(const std::string& native, std::string& error) {
    LockFolderFor(native);
    RemoveTemp(native);
    sqlite3* db = OpenDatabase(TempPath(native), true, error);
    if (db == nullptr) {
        UnlockFolderFor(native);
        return nullptr;
    }
    CreationStep(1);
    return db;
}

bool FinishCreation(const std::string& native, std::string& error) {
    CreationStep(2);
    // A journal left by an earlier file of this name would be taken as hot
    // and rolled into the new file.
    if (!NativeFileExists(native)) {
        ::unlink((native + "-journal").c_str());
    }
    if (int err = Publish(TempPath(native), native); err != 0) {
        char buf[256];
        error = ::strerror_r(err, buf, sizeof buf);  // the GNU form returns the text
        RemoveTemp(native);
        UnlockFolderFor(native);
        return false;
    }
    SyncFolderOf(native);
    UnlockFolderFor(native);
    CreationStep(3);
    return true;
}

void AbandonCreation(const std::string& native) {
    RemoveTemp(native);
    UnlockFolderFor(native);
}

bool ExecuteStatement(sqlite3* db, const char* statement, const SqlValues& values,
                      std::vector<SqlRow>* rows, std::string& error) {
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(db, statement, -1, &stmt, nullptr) != SQLITE_OK) {
        error = sqlite3_errmsg(db);
        sqlite3_finalize(stmt);
        return false;
    }
    if (stmt == nullptr) {  // only white space or a comment
        return true;
    }
    const int placeholders = sqlite3_bind_parameter_count(stmt);
    if (static_cast<size_t>(placeholders) != values.size()) {
        error = pl::str::Format("%zu values for %d placeholders", values.size(), placeholders);
        sqlite3_finalize(stmt);
        return false;
    }
    for (size_t i = 0; i < values.size(); ++i) {
        if (sqlite3_bind_text64(stmt, static_cast<int>(i + 1), values[i].data(), values[i].size(),
                                SQLITE_TRANSIENT, SQLITE_UTF8) != SQLITE_OK) {
            error = sqlite3_errmsg(db);
            sqlite3_finalize(stmt);
            return false;
        }
    }
    for (;;) {
        int rc = sqlite3_step(stmt);
        if (rc == SQLITE_DONE) {
            break;
        }
        if (rc != SQLITE_ROW) {
            error = sqlite3_errmsg(db);
            sqlite3_finalize(stmt);
            return false;
        }
        if (rows == nullptr) {
            continue;
        }
        SqlRow row;
        const int columns = sqlite3_column_count(stmt);
        row.reserve(static_cast<size_t>(columns));
        for (int c = 0; c < columns; ++c) {
            SqlField field;
            const char* name = sqlite3_column_name(stmt, c);
            field.name = name != nullptr ? name : "";
            if (sqlite3_column_type(stmt, c) != SQLITE_NULL) {
                const auto* text = sqlite3_column_text(stmt, c);
                const int bytes = sqlite3_column_bytes(stmt, c);
                field.value.emplace(reinterpret_cast<const char*>(text),
                                    static_cast<size_t>(text != nullptr ? bytes : 0));
            }
            row.push_back(std::move(field));
        }
        rows->push_back(std::move(row));
    }
    if (sqlite3_finalize(stmt) != SQLITE_OK) {
        error = sqlite3_errmsg(db);
        return false;
    }
    return true;
}

namespace qvproduction::test {
void SetCreationHook(void (*hook)(int step)) {
    g_creationHook.store(hook);
}
}  // namespace qvproduction::test
