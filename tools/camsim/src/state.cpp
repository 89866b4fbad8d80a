// The camera's shared state (see camsim/state.h).
#include "camsim/state.h"

#include <cjson/cJSON.h>

#include <algorithm>
#include <cctype>

namespace camsim {

// The reader runs with the mutex held, so it sees all fields from one moment. It must not call
// another method of this object, which would deadlock, nor keep the reference after it returns.
void CameraState::Read(const std::function<void(const StateData&)>& reader) const {
    std::lock_guard<std::mutex> lock(mutex_);
    reader(data_);
}

// Changes made in one call appear to other threads as a single step. The ban on calling back into
// this object applies here too.
void CameraState::Update(const std::function<void(StateData&)>& writer) {
    std::lock_guard<std::mutex> lock(mutex_);
    writer(data_);
}

Identity CameraState::GetIdentity() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return data_.identity;
}

void CameraState::SetIdentity(const Identity& identity) {
    std::lock_guard<std::mutex> lock(mutex_);
    data_.identity = identity;
}

// Lookups ignore case and a missing leading slash: "Net/Info" is searched as "/net/info". Whoever
// fills `documents` must therefore use lower-case keys that begin with '/'. An unknown path and an
// empty document both give an empty string.
std::string CameraState::Document(const std::string& path) const {
    std::string key = path;
    std::transform(key.begin(), key.end(), key.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (key.empty() || key[0] != '/') {
        key.insert(key.begin(), '/');
    }
    std::lock_guard<std::mutex> lock(mutex_);
    const auto it = data_.documents.find(key);
    return it == data_.documents.end() ? std::string() : it->second;
}

// The member names differ from the field names: deviceId goes out as "serialNumber". cJSON copies
// each text and escapes it when printing, so quotes in a name keep the JSON valid.
std::string DeviceInfoJson(const Identity& identity) {
    cJSON* root = cJSON_CreateObject();
    cJSON_AddStringToObject(root, "deviceName", identity.deviceName.c_str());
    cJSON_AddStringToObject(root, "serialNumber", identity.deviceId.c_str());
    cJSON_AddStringToObject(root, "cloudId", identity.cloudId.c_str());
    cJSON_AddStringToObject(root, "model", identity.model.c_str());
    cJSON_AddStringToObject(root, "macAddress", identity.mac.c_str());
    cJSON_AddStringToObject(root, "wirelessMacAddress", identity.wirelessMac.c_str());
    cJSON_AddStringToObject(root, "firmwareVersion", identity.firmware.c_str());
    cJSON_AddStringToObject(root, "firmwareReleaseDate", identity.releaseDate.c_str());
    char* text = cJSON_PrintUnformatted(root);
    // Falls back to an empty object if printing fails, so the caller still gets valid JSON.
    std::string json = text != nullptr ? text : "{}";
    cJSON_free(text);
    cJSON_Delete(root);
    return json;
}

// A shorter view of the same identity under other member names; here deviceId is sent as "UID".
std::string GatewayDeviceInfoJson(const Identity& identity) {
    cJSON* root = cJSON_CreateObject();
    cJSON_AddStringToObject(root, "UID", identity.deviceId.c_str());
    cJSON_AddStringToObject(root, "FWVersion", identity.firmware.c_str());
    cJSON_AddStringToObject(root, "DeviceModel", identity.model.c_str());
    char* text = cJSON_PrintUnformatted(root);
    std::string json = text != nullptr ? text : "{}";
    // The printed text and the tree are separate allocations, so each needs its own release.
    cJSON_free(text);
    cJSON_Delete(root);
    return json;
}

}  // namespace camsim
