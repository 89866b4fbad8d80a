// modelconf/capabilitychecks.h - the capability checks a model demands.
//
// The model import copies [DeviceBelongCheck] and [CapabilitiesCheck] into
// Quorvex.ini; before testing starts the operator confirms them in one text.
// These functions build that text and the refusal of an ownership-region
// check without its names; the settings window reads the keys and asks.
// Pure functions; any thread.
#pragma once

#include <string>

namespace modelconf {

struct CapabilityChecks {
    int devBelongCheck = 0;  // [DeviceBelongCheck] DevBelongCheck as a number
    std::string belongCnName;
    std::string belongFieldName;
    int oneKeyCall = 0;
    std::string oneKeyCallState;  // "true" in any case: supported
    int doubleLed = 0;
    std::string doubleLedState;
};

// An ownership-region check without its display or field name.
bool BelongCheckIncomplete(const CapabilityChecks& checks);
// "设备归属地校验设置 不能为空，检查型号配置文件后重试! (name(field))"
std::string BelongCheckIncompleteText(const CapabilityChecks& checks);
// Whether any of the three checks is demanded (value 1).
bool AnyCapabilityCheck(const CapabilityChecks& checks);
// The confirmation text, each demanded part in its order.
std::string CapabilityConfirmText(const CapabilityChecks& checks);

}  // namespace modelconf
