// production/iccid.h - the SIM card and 4G module of a camera reported to
// the factory server, and the camera's Tuya identity (RTMP SN and QR short
// link) read back after the identity burn.
//
// Called on a session's test thread; neither retries.
//
// Results:
//  - UploadIccidImei: true when the factory server accepted the record
//    (ServerGet's 200); else false with s.iccidUploadError
//    "ICCID IMEI 上传服务器失败" and the status line
//    "ICCID IMEI 上传服务器失败,请重试". Values are percent-encoded.
//    The main window's flow uploads for customer 4 with the line's fixed
//    user and position, and not at all while [IPCChecParam]
//    bUploadICCIDIMEI is off (true).
//  - GetTUYAIpcSN: true with both texts; false after a failed request
//    ("不支持查询RTMP SN (错误码<r>)" for 404, 400 and 500, else
//    "不支持查询RTMP SN (<r>)"), a reply that is not JSON or lacks
//    "userKey", and without "qrcodeUrl" (the RTMP SN is filled then).
//    The RTMP SN is logged masked; the logged reply has "userKey" masked.
//  - ReadTuyaReply: the reply judge (pure; fuzzed): 0 with both texts,
//    1 JSON missing, 2 userKey missing, 3 qrcodeUrl missing (rtmpSn set).
#pragma once

#include <string>
#include <string_view>

class ProductionSession;

inline constexpr char kTuyaDeviceInfoPath[] = "/Netsdk/Tuya/DeviceInfo";

bool UploadIccidImei(ProductionSession& s, std::string_view deviceId, std::string_view iccid,
                     std::string_view imei);
bool GetTUYAIpcSN(ProductionSession& s, std::string& qrLink, std::string& rtmpSn);
int ReadTuyaReply(std::string_view reply, std::string& qrLink, std::string& rtmpSn);
