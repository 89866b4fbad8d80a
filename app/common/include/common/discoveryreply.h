// common/discoveryreply.h - turning a camera's answer to the discovery
// search into an SDevSearchInfo.
//
// Two answer forms exist: current cameras answer "HDS/1.1 200 OK" with a
// JSON body, older ones "HDS/1.0 401 Unauthorized" with "key=value" lines.
// Answers are outside input: every function here accepts any bytes (the
// datagram as a NUL-terminated text, so it ends at its first NUL), never
// fails, never uses a received text as a format, and leaves every field
// NUL-terminated within its width. Reentrant; any thread.
//
// ParseReplyJson (starting at the first "{"; keys matched without regard to
// case) fills, in this order, each step needing the item it names and
// ending the parse when that item is missing, so the record keeps what was
// filled so far:
//   1. "Tavi-ID" to the cloud ID (optional: when missing the line
//      "parseSearchAckN1 Tavi-ID==null \n" goes to standard output).
//   2. "Device-ID" to the device ID, then CloudIdFromDeviceId.
//   3. "Device-Model", "Device-Type", "Software-Version".
//   4. The sender's address to the IP address.
//   5. "Wired"[0]["IP"]: replaces the IP address only when the sender is
//      "192.168.168.168" or "172.14.10.1".
//   6. "Connected" of that element (optional): 1 takes its "MAC", otherwise
//      "Wireless"[0]["MAC"] (each optional).
//   7. "Capabilities" and its "Http-Port" (integer, printed "%d").
//   8. spQRPair, spWifiPair, spFisheye, spLte, spSoundPair, spLinkvisual,
//      spOneNet, spMatchCode, spLimitMatch: the first missing one ends it.
//   9. spMultiNet, spWiFi5, spCloudSim, spAPNQRPair, spBlueTooth: "false"
//      when missing.
// A text item that is not a JSON string fills an empty text. Capability
// texts are the value as cJSON prints it unformatted ("true", "12",
// "\"on\""). No "{" or no valid JSON gives an empty record.
//
// ParseReplyText finds, for each of "Device-Name=", "Device-Model=",
// "Tavi-ID=", "Channel-Cnt=", "IP=", "MASK=", "Gateway=", "MAC=",
// "Http-Port=", "Device-ID=", "Software-Version=", its first occurrence
// anywhere in the text and copies the value up to the next "\r\n" (or the
// end); after the device ID it derives the cloud ID. A missing key leaves
// its field empty.
#pragma once

#include "common/devsearchinfo.h"

enum class SearchReplyKind {
    Unknown,  // any other datagram: an empty record
    Json,     // contains "HDS/1.1 200 OK"
    Text,     // contains "HDS/1.0 401 Unauthorized" and "WWW-Authenticate"
};

SearchReplyKind ClassifySearchReply(const char* datagram);

SDevSearchInfo ParseReplyJson(const char* datagram, const char* senderIp);
SDevSearchInfo ParseReplyText(const char* datagram);

// Classifies and parses: the record a collection puts in its list.
SDevSearchInfo ParseSearchReply(const char* datagram, const char* senderIp);
