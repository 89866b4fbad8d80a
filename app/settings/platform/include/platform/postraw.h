// platform/postraw.h - the plain request to the installer-tool platform's
// base address, which the platform login dialog offers
// (CQMRLoginDlg::HttpPostRaw).
//
// The base address is taken as a host name with an optional ":port" (port
// 80 without one), never as a URL; the request is common/plainrequest.h's
// with the platform account of the secrets file (PlatformHttpUser,
// PlatformHttpPassword) as its Basic credential. Nothing is logged.
// Synchronous, stateless, callable from any thread.
//
// Results: those of PlainHttpRequest (0 with the reply, the status, -1 to
// -5). A base that is no host name (it holds "/", a blank or a scheme such
// as "https://") and a missing platform account give -1 with nothing sent.
#pragma once

#include <string>
#include <string_view>

namespace qvplatform {

int PostRaw(std::string_view base, std::string_view path, std::string& reply, int verbNumber);

}  // namespace qvplatform
