// platform/idbelonguploader.h - the single ownership upload request.
//
// One object per caller: the settings window keeps one (its address set at
// opening), the device manager's upload thread another that is never shown
// (its address read from [IPCChecParam] IDBelongSever on first use). Objects
// share nothing but the day's log, so the two threads never meet here. One
// object belongs to one thread.
//
// UploadIdBelongData(ids, message, code): ids is the JSON array text of the
// records; it is signed, sent to "CollectDeviceOwnership/deviceOwneDataUploadCms"
// through PostPlatformForm and judged:
//   code 0  "上传设备ID归属成功: %s" (the platform's data text)
//   code -1 "上传设备ID归属请求失败: %s" (error: no status 200, or nothing sent)
//   code -2 "上传设备ID归属请求异常,解析结果失败: %s" (the data text, empty)
//   code -3 "上传设备ID归属请求异常! %s" (the platform's refusal)
// The message goes to the day's log; the result is true exactly for code 0.
#pragma once

#include <string>

#include "common/idbelonguploader.h"

class IdBelongUploader : public IIdBelongUploader {
  public:
    IdBelongUploader() = default;

    bool UploadIdBelongData(const std::string& ids, std::string& message, int& code) override;

    // The settings window sets the address it loaded at opening; a set
    // address is used unchanged.
    void SetServer(std::string server);
    const std::string& Server() const { return server_; }

  private:
    void LoadServerOnce();

    std::string server_;
    bool loaded_ = false;
};

namespace qvplatform {
inline constexpr const char* kIdBelongUploadPath = "CollectDeviceOwnership/deviceOwneDataUploadCms";
}  // namespace qvplatform
