// p2pinfo.h - the status file "p2p.info".
//
// A host engineer reads "p2p.info" to see what the library is doing: a
// brace-enclosed list of "\"key\":\"value\"" lines in the order in which the
// keys were first set. Any thread may call P2PInfoSet (the host's thread at
// start and update, the cloud session's threads later).
//
// Invariants:
//  1. The status list is created once and lives as long as the library is
//     loaded (it is freed when the host unloads the library).
//  2. Changing the list, printing it and writing the file happen under one
//     mutex, so two callers never mix their texts.
//  3. The file is replaced whole (a temporary file in the same folder, then
//     a rename): a reader sees the old or the new file, never a part.
//  4. The text between the braces is at most 1023 characters; lines that do
//     not fit are cut, and the file still ends with "\n}\n".
#ifndef PEERDOCK_P2PINFO_H
#define PEERDOCK_P2PINFO_H

// Sets key to value and rewrites the file: 0; -1 when the status list cannot
// be created ("P2PInfo List Init Err"), an argument is null or the file could
// not be written.
int P2PInfoSet(const char* key, const char* value);

// Formats into a 2000-byte text, opens path with mode, writes the text and
// closes the file: the bytes written, or -1 ("ROVIV err:no mem" when the text
// cannot be allocated; "ROVIV fwrite \"%s\" failed" when the write falls
// short).
int LogFileWrite(const char* path, const char* mode, const char* format, ...)
    __attribute__((format(printf, 3, 4)));

// Test hooks: the folder that holds "p2p.info" (null or "" = the current
// directory), and a fresh, empty status list.
void P2PInfoSetDirForTest(const char* dir);
void P2PInfoResetForTest();

#endif  // PEERDOCK_P2PINFO_H
