// The capability confirmation: each demanded part in its order and form,
// the support texts ("true" in any case), and the refusal of an
// ownership-region check without its names.
#include <gtest/gtest.h>

#include <tuple>
#include "modelconf/capabilitychecks.h"

namespace {

using namespace modelconf;

TEST(CapabilityChecks, ConfirmationTextOfEveryPart) {
    CapabilityChecks all{1, "华东", "east", 1, "TRUE", 1, "yes"};
    EXPECT_TRUE(AnyCapabilityCheck(all));
    EXPECT_FALSE(BelongCheckIncomplete(all));
    EXPECT_EQ(CapabilityConfirmText(all),
              "请确认当前的能力集校验设置 是否正确：\r\n\r\n"
              "  归属地校验: 华东 (east)\r\n\r\n"
              "  一键通话: 支持\r\n\r\n"
              "  双色指示灯: 不支持\r\n\r\n");
    CapabilityChecks ledOnly{0, "", "", 2, "true", 1, "True"};
    EXPECT_EQ(CapabilityConfirmText(ledOnly),
              "请确认当前的能力集校验设置 是否正确：\r\n\r\n  双色指示灯: 支持\r\n\r\n");
    EXPECT_FALSE(AnyCapabilityCheck(CapabilityChecks{0, "x", "y", 2, "true", -1, "true"}));
}

TEST(CapabilityChecks, OwnershipRegionWithoutItsNames) {
    for (auto [name, field, incomplete] :
         {std::tuple{"华东", "", true}, std::tuple{"", "east", true},
          std::tuple{"华东", "east", false}}) {
        CapabilityChecks checks{1, name, field, 0, "", 0, ""};
        EXPECT_EQ(BelongCheckIncomplete(checks), incomplete) << name << field;
    }
    CapabilityChecks off{0, "", "", 1, "", 0, ""};
    EXPECT_FALSE(BelongCheckIncomplete(off));
    EXPECT_EQ(BelongCheckIncompleteText(CapabilityChecks{1, "华东", "", 0, "", 0, ""}),
              "设备归属地校验设置 不能为空，检查型号配置文件后重试! (华东())");
}

}  // namespace
