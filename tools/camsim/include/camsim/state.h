// camsim/state.h - the state of one simulated camera, shared by its
// listeners (HTTP port now; later the discovery responder and the live
// stream) and by the handlers of its stateful routes.
//
// All access goes through Read/Update under one lock, from any thread.
#pragma once

#include <functional>
#include <map>
#include <mutex>
#include <string>

namespace camsim {

// What the camera says it is.
struct Identity {
    std::string deviceName = "IPCAM";
    std::string deviceId = "QVSIM0000000000000001";  // "serialNumber"
    std::string cloudId = "QVC000001";
    std::string model = "QV-SIM1";
    std::string mac = "00:11:22:33:44:55";
    std::string wirelessMac = "00:11:22:33:44:56";
    std::string firmware = "V1.0.0.1";
    std::string releaseDate = "2024-06-03";
};

struct StateData {
    Identity identity;
    // JSON resources by lower-case path: GET returns the document, PUT
    // replaces it.
    std::map<std::string, std::string> documents;
    // Free-form values for handlers of later features.
    std::map<std::string, std::string> values;
};

class CameraState {
  public:
    void Read(const std::function<void(const StateData&)>& reader) const;
    void Update(const std::function<void(StateData&)>& writer);

    Identity GetIdentity() const;
    void SetIdentity(const Identity& identity);
    // The stored document of a JSON resource ("" when none).
    std::string Document(const std::string& path) const;

  private:
    mutable std::mutex mutex_;
    StateData data_;
};

// The device information document of an identity (as GET
// "/NetSDK/System/deviceInfo" returns it).
std::string DeviceInfoJson(const Identity& identity);
// The gateway's device information (GET /netsdk/Stat/DeviceInfo): UID,
// FWVersion and DeviceModel from the same identity.
std::string GatewayDeviceInfoJson(const Identity& identity);

}  // namespace camsim
