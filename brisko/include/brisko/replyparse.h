// brisko/replyparse.h - Brisko's reading of the answers to its search.
//
// The station program has its own reply parsers for its own record; Brisko
// reads the answers into DiscoveredRouter with the rules below. Every
// datagram is outside input: it is read as text up to its first NUL, used
// only as data (never as a format), and every value is cut to its field.
// Pure functions; any thread.
//
// ClassifySearchReply results:
//    0  "HDS/1.0 200 OK" holding our Client-ID and not "VOZIDEZ": the text
//       form was read; else "HDS/1.1 200 OK": the JSON form was read;
//    1  "HDS/1.0 401 Unauthorized" with "WWW-Authenticate": the text form
//       was read (the caller counts it as a miss);
//   -1  any other datagram (record untouched).
#pragma once

#include <string>
#include <string_view>

#include "brisko/routerrecord.h"

namespace brisko {

inline constexpr int kReplyAccepted = 0;
inline constexpr int kReplyUnauthorized = 1;
inline constexpr int kReplyIgnored = -1;

int ClassifySearchReply(std::string_view datagram, const std::string& clientId,
                        DiscoveredRouter& record);

// JSON from the first "{": "Tavi-ID", "Device-ID", "Device-Model",
// "Wired"[0] "IP" and "Netmask", "Capabilities" "Http-Port" (a number,
// written "%d"), "Wireless"[0] "ApMode" "Essid" and "Psk", in this order,
// keys without regard to case. The first item that is missing (or of the
// wrong type: a text that is not a JSON string, an array that is an object)
// ends the parse; what was found stays.
void ParseReplyJson(std::string_view text, DiscoveredRouter& record);

// key=value lines: "IP=", "MASK=", "Http-Port=", "Gateway=", "Device-ID=",
// "MAC=", "Device-Model="; the first occurrence of each key, its value up to
// the next CR LF (or the end).
void ParseReplyText(DiscoveredRouter& record, std::string_view text);

}  // namespace brisko
