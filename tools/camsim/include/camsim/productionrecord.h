// camsim/productionrecord.h - the camera's own production record as a
// stateful resource: one JSON member per station that tested the camera.
//
//   camsim::AddProductionRecord(camera);               // an empty record
//   camsim::SetProductionRecordMember(camera.State(), "SFPTest",
//                                     "{\"Result\":1,...}");
//
//  GET "netsdk/ProductionResult"          the stored members as one object
//                                         ({} when none), in name order
//  PUT "netsdk/ProductionResult/<name>"   stores the body as member <name>
//                                         (the last write wins) and answers
//                                         {"statusCode":0,...}; a body that is
//                                         not JSON: 400, nothing stored
// Paths compare without regard to case; the member name keeps its spelling.
// AddJsonResource covers only whole-document PUTs, hence this profile.
#pragma once

#include <map>
#include <string>

#include "camsim/camera.h"

namespace camsim {

inline constexpr char kProductionRecordPath[] = "/netsdk/ProductionResult";

void AddProductionRecord(Camera& camera);
void SetProductionRecordMember(CameraState& state, const std::string& name,
                               const std::string& json);
// The stored members by name (bodies as received).
std::map<std::string, std::string> ProductionRecordMembers(const CameraState& state);

}  // namespace camsim
