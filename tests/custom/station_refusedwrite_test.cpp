// A whole camera whose OEM document write is refused: the language and
// light edits that went into the refused document are no passed items.
#include <gtest/gtest.h>

#include "station_support.h"

namespace customtest {
namespace {

class RefusedOemWrite : public CustomStation {};

TEST_F(RefusedOemWrite, EditsOfTheRefusedDocumentAreNotPassed) {
    CustomisationOn();
    Session(0);
    camsim::SetOemPostResult(Camera(0).State(), "Fail");
    Connect(0);
    ASSERT_TRUE(RunUntil([&] { return Finishes(0) == 1; }, 60000));
    ASSERT_TRUE(RunUntilIdle(0));
    EXPECT_TRUE(Has(Cell(0).Texts(0), "custom_oem文件参数更改失败"));
    EXPECT_EQ(FinishResults(0), std::vector<bool>{false});
    EXPECT_EQ(Session(0).m_nChangeSoundResult.load(), 1);
    EXPECT_EQ(Session(0).m_nOemWhiteLightResult.load(), 1);
    EXPECT_EQ(Session(0).m_nAdvancedResult.load(), 1);
    EXPECT_EQ(Session(0).m_nYTCustomResult.load(), 1);
}

}  // namespace
}  // namespace customtest
