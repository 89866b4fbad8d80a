// The burned-identity recheck (see production/burnrecheck.h).
#include "production/burnrecheck.h"

#include <cjson/cJSON.h>

#include <memory>

#include "common/logfile.h"
#include "jsontextmember.h"
#include "pl/str.h"
#include "production/iccid.h"
#include "production/macwrite.h"
#include "production/productionsession.h"
#include "production/secretmask.h"
#include "production/snquery.h"

namespace {

// Compares the identity a camera reports with the server's record and turns the result into a code
// for the burn flow. RecheckBurnedIds reads the camera's device info, has CompareBurnedUid judge
// the UID, and then checks the wired MAC, wireless MAC and RTMP SN as far as the flags ask for
// them. The first problem ends the check, so a later value is looked at only when the earlier ones
// agreed. Values confirmed on the way are stored in the session at once and stay there even if a
// later check fails.
std::string Mismatch(const char* format, std::string_view dev, std::string_view server) {
    return pl::str::Format(format, std::string(dev).c_str(), std::string(server).c_str());
}

}  // namespace

// Returns 0 for a match, or 18 with the reason in problem. Without decode the whole strings must
// agree, ignoring case. With decode the UID is split at its first two colons: the first part and
// everything after the second colon must equal the server's exactly, while the middle part is
// compared with imei and not with the server's UID.
int CompareBurnedUid(bool decode, std::string_view camera, std::string_view server,
                     std::string_view imei, std::string& problem) {
    // Masked copies for the messages; the comparisons below use the full values.
    const std::string dev = MaskUid(camera), srv = MaskUid(server);
    if (!decode) {
        if (!pl::str::EqualsNoCase(camera, server)) {
            problem = Mismatch("设备与服务器UID不匹配,dev:%s(server:%s)", dev, srv);
            return 18;
        }
        return 0;
    }
    const size_t serverFirst = server.find(':');
    const size_t serverSecond =
        serverFirst == std::string_view::npos ? serverFirst : server.find(':', serverFirst + 1);
    const size_t cameraFirst = camera.find(':');
    const size_t cameraSecond =
        cameraFirst == std::string_view::npos ? cameraFirst : camera.find(':', cameraFirst + 1);
    // Both UIDs need two colons. The first parts must be equal, which also puts the first colon at
    // the same offset in both and keeps the length computed for the IMEI below from going
    // negative.
    if (serverSecond == std::string_view::npos || cameraSecond == std::string_view::npos ||
        camera.substr(0, cameraFirst) != server.substr(0, serverFirst)) {
        problem = Mismatch("设备与服务器UID sn不匹配,dev:%s(server:%s)", dev, srv);
        return 18;
    }
    // The password starts where the server's does.
    if (camera.size() <= serverSecond || camera[serverSecond] != ':' ||
        camera.substr(serverSecond + 1) != server.substr(serverSecond + 1)) {
        problem = Mismatch("设备与服务器UID密码不匹配,dev:%s(server:%s)", dev, srv);
        return 18;
    }
    // Bounded by the server's second colon, so the camera's IMEI must be as long as the server's
    // middle field. For server "AB:000:pw" and camera "AB:123:pw" the colons are at 2 and 6, and 6
    // - 2 - 1 = 3 characters give "123".
    const std::string_view cameraImei =
        camera.substr(cameraFirst + 1, serverSecond - cameraFirst - 1);
    if (!pl::str::EqualsNoCase(cameraImei, imei)) {
        problem = Mismatch("设备与烧录IMEI不匹配,dev:%s(server:%s)", cameraImei, imei);
        return 18;
    }
    return 0;
}

// Returns 1 when every requested check agrees, 18 for a UID mismatch, 17 for the wired MAC, 16 for
// the wireless MAC, and 0 for a value that is missing or cannot be read. An RTMP SN mismatch also
// gives 0.
int RecheckBurnedIds(ProductionSession& s, const SnServerRecord& record, const BurnFlags& flags) {
    const int window = s.fields.windowIndex;
    std::string reply;
    const int result = s.CameraGet(kDeviceInfoPath, reply);
    if (result != 0) {
        s.ShowStatus(pl::str::Format("获取模块主板信息时返回失败(错误码%d)", result));
        return 0;
    }
    // The parsed tree is freed on every return path through the unique_ptr.
    std::unique_ptr<cJSON, void (*)(cJSON*)> root(cJSON_ParseWithLength(reply.data(), reply.size()),
                                                  cJSON_Delete);
    const char* serial = JsonTextMember(root.get(), "serialNumber");
    if (serial == nullptr) {
        s.ShowStatus("UID字段不存在！！");
        WriteSessionLog(window, "UID字段不存在");
        return 0;
    }
    // A value the server did not give cannot confirm the camera's, not even
    // an equally empty one.
    if (record.uid.empty()) {
        s.ShowStatus("服务器uid错误");
        return 0;
    }
    std::string problem;
    // The IMEI on the label is the one BurnRecord put into the UID, and it matters only when the
    // server settings ask for the UID to be decoded.
    if (CompareBurnedUid(s.upload.server.bDecodeUid != 0, serial, record.uid, s.label.imei,
                         problem) != 0) {
        s.ShowStatus(problem);
        return 18;
    }
    s.label.burned.uid = serial;

    if (flags.bCheckBurnMAC != 0) {
        WriteLogPairStr(s.fields.model,
                        pl::str::Format("当前配置需要复检有线MAC:%s", record.mac.c_str()));
        // Tested before the camera's field for the same reason as the UID: two empty values would
        // otherwise compare as equal.
        if (record.mac.empty()) {
            s.ShowStatus("服务器mac错误");
            return 0;
        }
        const char* mac = JsonTextMember(root.get(), "macAddress");
        if (mac == nullptr) {
            s.ShowStatus("有线MAC字段不存在！！");
            WriteSessionLog(window, "有线MAC字段不存在");
            return 0;
        }
        if (!pl::str::EqualsNoCase(mac, record.mac)) {
            WriteSessionLog(
                window, Mismatch("设备与服务器有线MAC不匹配,dev:%s(server:%s)", mac, record.mac));
            s.ShowStatus("有线MAC不匹配！！");
            return 17;
        }
        s.label.burned.wiredMac = mac;
    }

    if (flags.bCheckBurnWMAC != 0) {
        WriteSessionLog(window, pl::str::Format("当前配置需要复检无线MAC:%s", record.wMac.c_str()));
        std::string wmac;
        // The wireless MAC is not taken from the device info reply above; it needs a request of
        // its own.
        if (!GetWirelessMac(s, s.upload.cameraAddress, wmac)) {
            s.ShowStatus("无线MAC字段不存在！！");
            WriteSessionLog(window, "无线MAC字段不存在");
            return 0;
        }
        if (wmac.empty()) {
            s.ShowStatus("无线MAC字段为空！！");
            WriteSessionLog(window, "无线MAC字段为空");
            return 0;
        }
        // The server's address is brought into colon form before the comparison, and the
        // comparison then ignores case.
        const std::string expected = FormatMacColons(record.wMac);
        if (!pl::str::EqualsNoCase(wmac, expected)) {
            WriteSessionLog(
                window, Mismatch("设备与服务器无线MAC不匹配,dev:%s(server:%s)", wmac, expected));
            s.ShowStatus("无线MAC不匹配！！");
            return 16;
        }
        // Stored only after the match, so the session field does not take over an address that
        // failed the check.
        s.fields.wirelessMac = wmac;
    }

    if (flags.bCheckBurnRTMPSN != 0) {
        std::string link, rtmp;
        if (!GetTUYAIpcSN(s, link, rtmp)) {
            s.ShowStatus("获取RTMP SN失败");
            return 0;
        }
        // The order must match the four %s in the formats passed to line below: SN, UID, camera's
        // RTMP SN, server's RTMP SN. The UID and both RTMP values are masked because these lines
        // go to the log.
        const std::string values[] = {record.sn, MaskUid(record.uid), MaskKey(rtmp),
                                      MaskKey(record.deviceCode)};
        const auto line = [&](const char* format) {
            return pl::str::Format(format, values[0].c_str(), values[1].c_str(), values[2].c_str(),
                                   values[3].c_str());
        };
        WriteSessionLog(window,
                        line("SN:%s, 复检RTMP，设备UID:%s，设备RTMP SN:%s，服务器RTMP SN:%s "));
        // An empty answer is refused before the comparison, as it would match an equally empty
        // device code.
        if (rtmp.empty()) {
            s.ShowStatus("复检失败，RTMP SN获取失败");
            WriteSessionLog(window, line("SN:%s, 复检失败，RTMP SN获取失败，设备UID:%s，设备RTMP "
                                         "SN:%s，服务器RTMP SN:%s "));
            return 0;
        }
        // The server's device code is the expected RTMP SN, the same value that SetEncryptionChip
        // writes as the key when bBurnRTMPSN is set.
        if (!pl::str::EqualsNoCase(rtmp, record.deviceCode)) {
            s.ShowStatus("复检失败，RTMP SN不匹配");
            WriteSessionLog(window, line("SN:%s, 复检失败，RTMP SN不匹配，设备UID:%s，设备RTMP "
                                         "SN:%s，服务器RTMP SN:%s "));
            return 0;
        }
        WriteSessionLog(
            window, line("SN:%s, 复检RTMP SN成功，设备UID:%s，设备RTMP SN:%s，服务器RTMP SN:%s "));
    }
    return 1;
}
