/*
 * Tests a model's capability checks and words the messages about them. A check is on only when its
 * switch is exactly 1; 0 or any other number leaves it out of the tests and of the confirmation
 * text. The functions only read the struct they are given and keep no state.
 */
#include "modelconf/capabilitychecks.h"

#include "pl/profile.h"

namespace modelconf {

bool BelongCheckIncomplete(const CapabilityChecks& checks) {
    // One empty name is enough to count as incomplete, but only while the check is on.
    return checks.devBelongCheck == 1 &&
           (checks.belongFieldName.empty() || checks.belongCnName.empty());
}

std::string BelongCheckIncompleteText(const CapabilityChecks& checks) {
    return "设备归属地校验设置 不能为空，检查型号配置文件后重试! (" + checks.belongCnName + "(" +
           checks.belongFieldName + "))";
}

bool AnyCapabilityCheck(const CapabilityChecks& checks) {
    return checks.devBelongCheck == 1 || checks.oneKeyCall == 1 || checks.doubleLed == 1;
}

// With no check on, the result is the heading alone; AnyCapabilityCheck tells that case apart
// beforehand.
std::string CapabilityConfirmText(const CapabilityChecks& checks) {
    std::string text = "请确认当前的能力集校验设置 是否正确：\r\n\r\n";
    if (checks.devBelongCheck == 1) {
        text +=
            "  归属地校验: " + checks.belongCnName + " (" + checks.belongFieldName + ")\r\n\r\n";
    }
    if (checks.oneKeyCall == 1) {
        text += std::string("  一键通话: ") +
                (pl::ProfileBoolTrue(checks.oneKeyCallState) ? "支持" : "不支持") + "\r\n\r\n";
    }
    if (checks.doubleLed == 1) {
        text += std::string("  双色指示灯: ") +
                (pl::ProfileBoolTrue(checks.doubleLedState) ? "支持" : "不支持") + "\r\n\r\n";
    }
    return text;
}

}  // namespace modelconf
