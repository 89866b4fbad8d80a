// custom/audioencoder.h - the camera's audio encoder switch.
//
//   DisableAudioEncoder  mode 1 turns the encoder on, 2 off: the encoder
//                        document is read, its member "enabled" changed (only
//                        when present) and the whole document written back.
//                        0 done; the HTTP status of the failing request; -1
//                        when no status came back or the document read was not
//                        a JSON object (nothing is written then: a fixed body
//                        would replace the camera's other encoder settings).
#pragma once

#include <string>
#include <string_view>

class CDevTestSession;

namespace custom {

// The document to write back for `reply`, or "" when `reply` is not a JSON
// object.
std::string SwitchedEncoderDocument(std::string_view reply, int mode);
int DisableAudioEncoder(CDevTestSession& s, int mode);

}  // namespace custom
