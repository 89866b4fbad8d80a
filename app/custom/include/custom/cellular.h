// custom/cellular.h - the cloud-SIM mode of a camera's 4G module
// ("/NetSdk/Network/Gsm"): the camera's own six values written back
// unchanged with "CloudSim" {"Mode":"Physical"|"Auto"}, then read again
// after 3000 ms on the clock.
//
// `physical` decides both the mode written and the mode expected after the
// wait, so a camera that took the mode it was given always passes. true when
// the document was written and "CloudSim" holds exactly the one member "Mode"
// with that text; false with the reason in `message` (also a session log
// line). A document not read whole and parsed with all seven members is never
// written.
//
// The APN password ("Passwd") never leaves in the clear: every log line and
// message that carries a reply or the body goes through MaskPassword first.
#pragma once

#include <string>
#include <string_view>

class CDevTestSession;

namespace custom {

bool CustomizeCellular(CDevTestSession& s, bool physical, std::string& message);

// The text with the value of every member named "Passwd" (any case, escapes
// in the name understood, a name cut at an escaped zero byte as the JSON
// reader cuts it, blanks around the colon allowed) replaced by "******": a
// JSON string as "\"******\"", an object or list up to its matching close,
// any other value up to its end. An unterminated value is masked to the end
// of the text. Works on any text, JSON or not.
std::string MaskPassword(std::string_view text);

}  // namespace custom
