// sqlitecore.h - what SqliteDb and UploadStore share: opening a file,
// running one statement with bound values, and creating a missing file
// together with its table in one step.
//
// Creating a file and then its table in place would leave, after a kill
// between the two, a file without table: every later insert would find the
// file, skip the creation and fail for good. So a new file is built as
// "<file>-creating" beside it (leftovers of a killed run removed first),
// closed, and moved into place with renameat2(RENAME_NOREPLACE) (link and
// unlink where the file system lacks it): the name appears with its table
// or not at all, and a file made meanwhile by anyone else is never replaced.
//
// Use: db = BeginCreation(native, error); run the creation statement on db;
// sqlite3_close(db); then FinishCreation(native) or AbandonCreation(native).
// Callers serialise creations of one file (the database lock, the
// upload-store lock); between BeginCreation and its end the folder is
// flock()ed, so another process creating a file there waits rather than
// removing this one's "-creating" file. Paths are native (UTF-8).
#pragma once

#include <string>
#include <vector>

#include "production/sqlitedb.h"

struct sqlite3;

inline constexpr int kBusyTimeoutMs = 5000;

bool NativeFileExists(const std::string& native);
// A regular file of no bytes: no database yet, only what an open left
// behind before the first write (the sqlite3 shell asked about a missing
// file, a program killed right after its open). The stores give it its
// table in place; SQLite's journal makes that all or nothing.
bool NativeFileIsEmpty(const std::string& native);

// sqlite3_open_v2 read-write (creating when asked) with the busy time-out
// set; nullptr with SQLite's text in `error` (nothing left open).
sqlite3* OpenDatabase(const std::string& native, bool create, std::string& error);

// Prepares `statement`, binds `values` as text (their number must match the
// placeholders), steps it to the end; rows go to `rows` when given. false
// with SQLite's text in `error` (nothing is left prepared).
bool ExecuteStatement(sqlite3* db, const char* statement, const SqlValues& values,
                      std::vector<SqlRow>* rows, std::string& error);

// The temporary file opened for the table; nullptr with SQLite's text.
sqlite3* BeginCreation(const std::string& native, std::string& error);
// Moves the closed temporary file into place. true when `native` exists now
// (ours, or one that appeared meanwhile); false with the system's text.
bool FinishCreation(const std::string& native, std::string& error);
void AbandonCreation(const std::string& native);
