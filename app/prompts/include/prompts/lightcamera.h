// prompts/lightcamera.h - what the light test dialog asks of a camera, and
// how it reads the answers. Qt-free, so the fuzz build reaches the readers.
//
// Replies are data: each reader looks only at the documented members and
// answers from a small fixed set, whatever the bytes.
#pragma once

#include <string>
#include <string_view>

// One row of the light kinds; "InfraRedLight" and any other text share the
// infrared row.
struct LightKindRow {
    const char* caption;     // "白光灯检测"
    const char* markKey;     // manual-pass mark: "WLight", "IRLight", "ARLight"
    const char* onText;      // light button: "点亮白光灯"
    const char* offText;     // "关闭白光灯"
    const char* levelKey;    // enable level in the OEM reply
    const char* controlKey;  // key of the control body
    const char* path;        // control path
    int setter;              // 0 white, 1 infrared, 2 alarm
};
const LightKindRow& LightKindFor(std::string_view lightKind);
// The mark the one-key timer reads: by the kind text exactly; nullptr for a
// text that is none of the three.
const char* OneKeyMarkFor(std::string_view lightKind);

// The enable level in the OEM reply: 0 when it holds "\"<key>\":0", else 1
// when it holds "\"<key>\":1", else -1 (no blanks allowed around the colon).
int FindLightLevel(std::string_view reply, const char* levelKey);
// "{\"<key>\": <value>}".
std::string LightControlBody(const char* controlKey, int value);

enum class LightReply { Success, Fail, NoResult };
// "Result" of a control reply: "Success", "Fail", anything else or no JSON.
LightReply ReadLightControlResult(std::string_view reply);

enum class IrCutReply { Success, NotJson, NoResult };
IrCutReply ReadIrCutResult(std::string_view reply);

// "{\"irCutMode\": \"<mode>\"}" for "night" or "daylight".
std::string IrCutBody(const char* mode);
inline constexpr char kIrCutPath[] = "netsdk/factory?cmd=IrCutFilterCtrl";
