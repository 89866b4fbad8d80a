// pl/path.h - the program folder and the translation of the station's paths.
//
// The station's code builds paths as CP936 texts, often with "\" separators
// ("%s\\Quorvex.ini", ".\\Dump"). Every file operation of pl takes such a
// path and turns it into a native one through NativePath at the system call.
//
// Promises:
//  (1) GetModuleFileName() is the running executable (/proc/self/exe, a
//      trailing " (deleted)" removed) in CP936; GetModuleDir() is its folder
//      without a trailing separator. Both are read once and cached.
//  (2) NativePath accepts '\' and '/' as separators; a '\' that is the trail
//      byte of a GBK character is not a separator. The result is UTF-8.
//      When the exact path does not exist, each missing component is matched
//      without regard to ASCII case against the names in its folder (Windows
//      file names are case-insensitive and the station's code relies on it);
//      components that match nothing stay as written, so new files can be
//      created.
//  (3) CheckModulePath() reports a program folder whose UTF-8 name cannot be
//      written in GBK: the station's paths would silently hold "?" then, so
//      start-up refuses to run there.
// All functions are reentrant and callable from any thread.
#pragma once

#include <string>
#include <string_view>

namespace pl {

std::string GetModuleFileName();
// The file of the module (executable or shared library) that holds `addr`.
std::string GetModuleFileName(const void* addrInModule);
std::string GetModuleDir();

// Index of the last '\\' or '/' of a CP936 path that is a character of
// its own (a GBK trail byte may be 0x5C); npos when there is none.
std::size_t LastSeparator(std::string_view cp936Path);

std::string NativePath(std::string_view cp936Path);
// UTF-8 native path back to CP936 (for names read from the file system).
std::string FromNativePath(std::string_view nativePath);

// True when the program folder's name survives the trip to GBK and back;
// otherwise `message` (CP936) says why the program cannot start.
bool CheckModulePath(std::string* message = nullptr);

// A text from a setting, a server or a camera may become a file-name part
// only when it holds no '/', no '\' (outside GBK characters) and no "..".
bool IsSafeFileNamePart(std::string_view cp936Name);

namespace test {
// Replaces the executable path that GetModuleFileName() reports (CP936;
// either separator); an empty text restores the real one. For tests that
// need another program folder; call before other threads use it.
void SetModuleFileName(std::string_view cp936Path);
}  // namespace test

}  // namespace pl
