// settings/lp2plist.h - the LP2P server list of the line's record server,
// without a window.
//
// The advanced OEM parameters window (settings/ui/advancedoemparam.h) asks
// the record server for the LP2P servers a camera may be given; it calls
// these on its fetch worker. Reentrant; nothing is kept.
//
//  - HttpGetServerText: GET `path` on the record server ([RecordServer]
//    Host of Quorvex.ini, "host" or "host:port", default port 80) through
//    the station's one HTTP transport, with the record server's header text,
//    the host as agent, no Authorization and no proxy, within `budgets`
//    (hard deadline: attempts x connect + send + receive). The whole reply,
//    up to the transport's cap, goes to `text` with its lines joined
//    (JoinReplyLines). Results:
//       0 the reply of status 200 is in `text`
//      -1 no transport handle
//      -2 no connection (refused, timed out or unresolved connect), or no
//         record server configured
//      -3 the request was refused before sending
//      -4 the header text was refused (it is fixed and safe: never seen)
//      -5 a status other than 200
//      -6 an error while sending or reading (a reply over the cap included)
//  - ParseLp2pList: the elements of "list" that have both "chnDesc" and
//    "lp2pServer" as strings, in order; the description converted from UTF-8
//    to GBK; CR, LF and NUL removed from both texts (they end up as lines of
//    the station file). A text that is not a JSON object with an array
//    "list" gives no entry.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "common/httptransport.h"

namespace cfg {

// The record server's budgets: 10 s per connect attempt, 3 attempts, 6 s to
// send, 10 s to receive (46 s at most).
qvcommon::HttpBudgets RecordServerBudgets();

inline constexpr std::string_view kLp2pListPath = "lp2p/index.auphx?method=list";

int HttpGetServerText(std::string_view path, std::string& text,
                      const qvcommon::HttpBudgets& budgets);

struct Lp2pServer {
    std::string description;  // GBK
    std::string address;
};
std::vector<Lp2pServer> ParseLp2pList(std::string_view text);

}  // namespace cfg
