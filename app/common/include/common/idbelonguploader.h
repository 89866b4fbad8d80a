// common/idbelonguploader.h - the identity-ownership upload as the device
// manager's upload thread sees it: the uploader that sends one upload text
// to the installer-tool platform, and the pure builder of that text from
// one ownership row.
//
// The uploader is installed once at start-up (CDevMnger::SetIdBelongUploader)
// by the module that speaks the platform's request, when the ownership
// server is configured; tests install a fake. It is called on the upload
// thread only, one call at a time.
//
// Results of UploadIdBelongData: true exactly when `code` is 0 (sent);
// -1 the request failed, -2 the reply could not be read, -3 the platform
// answered with an error. `message` is GBK text for the log and the row.
//
// MakeIdBelongUploadItem: kIdBelongItemOk; kIdBelongItemIncomplete when the
// maker code, dealer code, device ID or model is empty; kIdBelongItemNoCheckCode
// when no check code can be made (`error` names the missing secret).
#pragma once

#include <string>

#include "common/idbelongrecord.h"

class IIdBelongUploader {
  public:
    virtual ~IIdBelongUploader() = default;
    virtual bool UploadIdBelongData(const std::string& text, std::string& message, int& code) = 0;
};

inline constexpr char kIdBelongIncompleteMessage[] =
    "The device id or dealer code or maker code or device model is null";

enum IdBelongItemResult {
    kIdBelongItemOk = 0,
    kIdBelongItemIncomplete = -1,
    kIdBelongItemNoCheckCode = -2,
};

struct IdBelongUploadItem {
    // maker "_" dealer "_" device ID ["_" Base64(trimmed model)] "_" check code
    std::string item;
    // maker "_" dealer "_" device ID ["_" trimmed model], for the log
    std::string plain;
    // A JSON array holding the item as its one string (built with cJSON, so
    // a quote or backslash in a code cannot break it).
    std::string text;
};

int MakeIdBelongUploadItem(const SIDBelongRecord& row, IdBelongUploadItem& out, std::string& error);
