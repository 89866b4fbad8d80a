// custom/recordstream.h - the recorded stream of the camera's product
// document and the firmware release-date check.
//
// CustomizeRecordStream: true when the camera took "main" or "sub" as its
// "default" object's member "Record/Stream" (one member name with a slash);
// the rest of the document goes back unchanged, and a document that was not
// read whole and parsed is never written. Errors are given in `error` and
// logged.
// CheckFirmwareReleaseDate: the camera's date equals the configured one as
// exact text.
#pragma once

#include <string>

class CDevTestSession;

namespace custom {

bool CustomizeRecordStream(CDevTestSession& s, const std::string& stream, std::string& error);
bool CheckFirmwareReleaseDate(CDevTestSession& s, const std::string& cameraDate);

}  // namespace custom
