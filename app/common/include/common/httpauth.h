// common/httpauth.h - the program-wide camera credential.
//
// One Base64 text (account, a colon and the password) that follows "Basic "
// in the Authorization header of every camera request of the sessions, the
// dialogs and the device functions. The settings window's confirmation is
// its only writer (on the UI thread); the four test threads and the dialogs
// read it at every request, never caching it.
//
// Promises:
//  (1) SetHttpAuthorization replaces the whole text: none gives the empty
//      text, a shorter text leaves no tail of a longer older one, and a text
//      of any length is kept whole (a cut Base64 credential is a wrong one).
//  (2) Reads and writes are serialised by one lock, so a reader sees one
//      whole credential, the old or the new, never a mix.
//  (3) The text is a secret: nothing here logs or prints it, and the memory
//      of a replaced text is wiped.
// Until the first SetHttpAuthorization the text is empty, so requests carry
// "Authorization: Basic " with nothing after it.
#pragma once

#include <string>

void SetHttpAuthorization(const char* text);
std::string GetHttpAuthorization();
