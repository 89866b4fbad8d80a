// The camera's encryption chip (see camsim/encryptionchip.h).
#include "camsim/encryptionchip.h"

#include <cjson/cJSON.h>

#include <cstdio>
#include <memory>

#include "md5_hex.h"

namespace camsim {

namespace {

// Gives a camera two open routes around a burned chip record: a PUT that checks a digest and
// stores the record, and a GET that reports the key and serial number from it. They share their
// data through "chip." values in CameraState, which SetChipAnswer and BurnedChipRecord also use.
// The PUT changes the camera's identity as well, and the GET answers 404 until a record is stored.
constexpr char kRecordValue[] = "chip.record";
constexpr char kAnswerValue[] = "chip.answer";

// A null object, a missing field and a non-string all give "", because cJSON's lookups accept
// null. Callers can thus pass on the result of a failed parse unchecked.
std::string Text(const cJSON* object, const char* name) {
    const cJSON* item = cJSON_GetObjectItemCaseSensitive(object, name);
    return cJSON_IsString(item) ? item->valuestring : "";
}

// [0,26,255,1,2,3] gives "00:1A:FF:01:02:03". A missing or non-numeric entry counts as 00, and the
// mask keeps each part to two digits, which part has room for.
std::string MacOf(const cJSON* array) {
    std::string mac;
    for (int i = 0; i < 6; ++i) {
        const cJSON* item = cJSON_GetArrayItem(array, i);
        char part[4];
        std::snprintf(part, sizeof part, "%02X", cJSON_IsNumber(item) ? item->valueint & 0xFF : 0);
        mac += (i > 0 ? ":" : "") + std::string(part);
    }
    return mac;
}

std::string Value(const CameraState& state, const char* name) {
    std::string value;
    state.Read([&](const StateData& d) {
        const auto it = d.values.find(name);
        if (it != d.values.end()) {
            value = it->second;
        }
    });
    return value;
}

}  // namespace

void SetChipAnswer(CameraState& state, const std::string& body) {
    state.Update([&](StateData& d) { d.values[kAnswerValue] = body; });
}

std::string BurnedChipRecord(const CameraState& state) {
    return Value(state, kRecordValue);
}

void AddEncryptionChip(Camera& camera, const std::string& salt) {
    Route chip;
    chip.method = "PUT";
    chip.path = kEncryptionChipPath;
    chip.open = true;
    // The salt is captured by value because the handler runs long after this function has
    // returned.
    chip.handler = [salt](const Request& request, CameraState& state) {
        std::unique_ptr<cJSON, void (*)(cJSON*)> root(
            cJSON_ParseWithLength(request.body.data(), request.body.size()), cJSON_Delete);
        const cJSON* record = cJSON_GetObjectItemCaseSensitive(root.get(), "SnNumberDate");
        const std::string sn = Text(record, "SNumber");
        const std::string expected = "Digest response=\"" + Md5Hex(sn + "_" + salt) + "\"";
        // An unparsable body or a missing record leaves sn empty and is refused here too, before
        // anything is stored. Exactly one Authorization header is accepted, so a repeated one
        // fails even if its first value is right.
        if (sn.empty() || request.HeaderCount("Authorization") != 1 ||
            request.HeaderValue("Authorization").value_or("") != expected) {
            return Reply::Text(401, "unauthorized\r\n");
        }
        const std::string uid = Text(record, "UserUid");
        const std::string mac = MacOf(cJSON_GetObjectItemCaseSensitive(record, "UserMac"));
        std::string answer;
        // One Update covers the record, its parts and the identity, so they change together, and
        // the answer is picked in the same step. Without SetChipAnswer the reply is {"WriteSN":1}.
        state.Update([&](StateData& d) {
            d.values[kRecordValue] = request.body;
            d.values["chip.key"] = Text(record, "UserKey");
            d.values["chip.sn"] = sn;
            d.identity.deviceId = uid;
            d.identity.mac = mac;
            const auto it = d.values.find(kAnswerValue);
            answer = it != d.values.end() ? it->second : "{\"WriteSN\":1}";
        });
        return Reply::Json(answer);
    };
    camera.AddRoute(std::move(chip));

    Route tuya;
    tuya.method = "GET";
    tuya.path = kTuyaDeviceInfoRoute;
    tuya.open = true;
    tuya.handler = [](const Request&, CameraState& state) {
        if (BurnedChipRecord(state).empty()) {
            return Reply::Text(404, "not found\r\n");
        }
        std::unique_ptr<cJSON, void (*)(cJSON*)> reply(cJSON_CreateObject(), cJSON_Delete);
        cJSON_AddStringToObject(reply.get(), "userKey", Value(state, "chip.key").c_str());
        cJSON_AddStringToObject(reply.get(), "qrcodeUrl",
                                ("https://tuya.sim/" + Value(state, "chip.sn")).c_str());
        char* printed = cJSON_PrintUnformatted(reply.get());
        std::string body = printed;
        cJSON_free(printed);
        return Reply::Json(body);
    };
    camera.AddRoute(std::move(tuya));
}

}  // namespace camsim
