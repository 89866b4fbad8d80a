// production/burnconfig.h - the server and burn settings of the identity
// burn, "SoftSetInfo.ini" in the program folder: [BaseSet] (the station's
// customer and the burn flow's switches) and one section per camera model
// (that model's burn switches and the SN's place in its UID).
//
// Called on the session's thread; each call reads the file through the
// profile functions (a missing file reads as all keys absent) and keeps
// nothing but what it stores in the session. The model name is only ever a
// section name.
//
// Results:
//  - LoadServerSettings: true when [BaseSet] was loaded into
//    s.upload.server and s.upload.customerId; false when CustomerID is
//    missing or outside 1..99 (the text goes to the main log and a box, as
//    ReadCustomerId shows it).
//  - LoadBurnConfig: true with `flags` set when a built-in configuration
//    matched or the model's section burns a wired or wireless MAC; false with
//    `error` one of "设备型号异常，不能为空", "未能查到烧录UID配置，请检查后重试",
//    "MAC烧录没有配置，请检查后重试".
//  - GetSnIndexInUid: the SN's position, 0 or more (0 also for an empty
//    model, with `error` "设备型号异常，不能为空").
#pragma once

#include <string>
#include <string_view>

#include "production/uploadfields.h"

class ProductionSession;

// "<program folder>\SoftSetInfo.ini".
std::string SoftSetInfoPath();

bool LoadServerSettings(ProductionSession& s);
bool LoadBurnConfig(ProductionSession& s, std::string_view model, BurnFlags& flags,
                    std::string& error);
int GetSnIndexInUid(ProductionSession& s, std::string_view model, std::string& error);
