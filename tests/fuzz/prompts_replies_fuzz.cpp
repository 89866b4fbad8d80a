// Arbitrary camera replies through the readers of the light and battery
// dialogs: the OEM enable level, the control and IR-cut results, the key
// status and the battery state. Nothing may crash or leak, and every answer
// lies in its documented set.
#include <prompts/batterycamera.h>
#include <prompts/lightcamera.h>

#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "fuzz_check.h"

using fuzz::Check;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view reply(reinterpret_cast<const char*>(data), size);
    for (const char* kind : {"WhiteLight", "InfraRedLight", "AlarmLight", "other"}) {
        const int level = FindLightLevel(reply, LightKindFor(kind).levelKey);
        Check(level == -1 || level == 0 || level == 1);
    }
    const LightReply control = ReadLightControlResult(reply);
    Check(control == LightReply::Success || control == LightReply::Fail ||
          control == LightReply::NoResult);
    const IrCutReply irCut = ReadIrCutResult(reply);
    Check(irCut == IrCutReply::Success || irCut == IrCutReply::NotJson ||
          irCut == IrCutReply::NoResult);
    const bool down = ParseDoorKeyDown(reply);
    Check(!down || reply.find("Door") != std::string_view::npos);
    int voltage = -7, current = -9;
    const int state = ParseBatteryState(reply, voltage, current);
    Check(state >= 0 && state <= 2);
    const BatteryFinding finding = JudgeBattery(voltage, current);
    Check(finding.colour == 0 || finding.colour == 1);
    (void)ReadActionResult(reply);
    return 0;
}
