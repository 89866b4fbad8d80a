// lab_row.h - one row of the NAT lab: a device NAT and a client NAT, the
// device (pdhost with libpeerdock) logging in to the fake cloud, a LAN
// client finding it by broadcast, and a peer client reaching it through
// the cloud's broker; every step checked against what the two NATs allow.
//
// A row checks:
//  - "login": the device logs in through its NAT (keep-alives flow);
//  - "nettype": the NAT type its login reports is the personality's;
//  - "lan": a broadcast to 255.255.255.255:9014 from the device's segment
//    gets the device's unicast reply with its cloud ID;
//  - "session": the client's SOUP auth and devinfo replies arrive within
//    12 s of its request, by the expected path (direct or relay);
//  - direct rows: the host saw the traversal event (1, 12) with the
//    attempt's random, no relayed stream was counted, and the hole record
//    went with its summary;
//  - relay rows: the device counted the relayed stream ("inc ref 1"), the
//    relay server carried it, and after the client left the channels were
//    cleared with one CloseAll within 7 s;
//  - "stop": the host program stops cleanly.
#ifndef P2PLAB_LAB_ROW_H
#define P2PLAB_LAB_ROW_H

#include <string>
#include <vector>

#include "nat_lab.h"

namespace p2plab {

struct RowOptions {
    Nat device = Nat::kOpen;
    Nat client = Nat::kOpen;
    bool use_stund = false;  // the device's STUN server: Debian's stund, else pdstun
    bool lan = true;         // the broadcast discovery check
    bool client_run = true;  // false: the device's login and NAT type only
    int direct_ms = 6000;    // the client's direct attempt
    bool keep = false;       // keep the row's folder (logs) even when it passed
};

struct RowCheck {
    std::string name;
    bool ok = false;
    std::string detail;
};

struct RowResult {
    RowOptions options;
    std::string expected;  // "direct" or "relay"
    bool skipped = false;
    std::string why;     // the skip reason, or the lab's failure
    std::string path;    // the path taken, "" when no session
    double seconds = 0;  // request to a working session
    int nettype = -99;   // as the cloud received it; -99 none
    std::vector<RowCheck> checks;
    std::string dir;  // the row's folder when kept
    bool ok() const;
    // "name: detail" of the failed checks (and the lab's failure).
    std::string Failures() const;
};

RowResult RunRow(const LabPrograms& programs, const RowOptions& options);

}  // namespace p2plab

#endif  // P2PLAB_LAB_ROW_H
