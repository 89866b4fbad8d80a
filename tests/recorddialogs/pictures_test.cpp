// Pictures of the four record dialogs with Chinese rows, for a look at the
// texts and the layout (build/<preset>/test-output/), and the layout check of
// each: no control overlaps another, leaves the window or clips its caption.
#include <gtest/gtest.h>

#include "pl/utf8.h"
#include "production/ui/delrepeatid.h"
#include "production/ui/idbelongdataexport.h"
#include "production/ui/queryidbelongupload.h"
#include "production/ui/testdataexport.h"
#include "record_dialogs.h"
#include "recorddialogs_fixture.h"

namespace recorddialogs {
namespace {

using namespace production::res;

using Pictures = RecordDialogsTest;

// Fills both databases with two rows each, then takes the four dialogs one after another: open,
// bring to a state that shows Chinese text, check the layout, save the picture, close. Each dialog
// is closed before the next one opens. The row counts are checked before the pictures of the two
// list windows, so that an empty list cannot pass for a good picture.
TEST_F(Pictures, EachDialogWithChineseRows) {
    AddTestRows({{"Wireless_Dev", "测试型号", "00:11:22:33:44:55", "66:77:88:99:aa:bb", "V1.2.3",
                  "ABCD0123456789", "E007A1_0123456789", "success", "2025-03-04 08:00:00"},
                 {"4G_Dev", "四路型号", "00:11:22:33:44:56", "66:77:88:99:aa:bc", "V1.2.4",
                  "ABCD1123456789", "", "fail", "2025-03-04 09:00:00"}});
    // The first row failed and fills the error column; the second has no state and shows as not
    // uploaded.
    AddOwnerRows({{pl::U8(u8"深圳装机商"), "M01", pl::U8(u8"华南经销商"), "D02", "ABCD0123456789",
                   "测试型号", "P1", "2025-03-04 08:00:00", "fail", "2025-03-04 08:01:00",
                   pl::U8(u8"设备已绑定")},
                  {pl::U8(u8"深圳装机商"), "M01", pl::U8(u8"华南经销商"), "D02", "ABCD1123456789",
                   "测试型号", "P1", "2025-03-04 09:00:00", std::nullopt, "", ""}});

    CTestDataExport records;
    OpenModal(records);
    SetPicker(records.GetSafeHwnd(), IDC_TD_FIRST_DAY, IDC_TD_FIRST_TIME, "2025-03-04 00:00:00");
    // One of the two test rows is a failure, so the filter for last passes is switched off to get
    // both into the list.
    records.CheckDlgButton(IDC_TD_LAST_PASS, pl::BST_UNCHECKED);
    Click(records.GetSafeHwnd(), IDC_TD_QUERY);
    EXPECT_EQ(ListRows(records.GetSafeHwnd(), IDC_TD_LIST).size(), 2u);
    EXPECT_EQ(pl::test::LayoutProblems(records), std::vector<std::string>{});
    SavePng(records.GetSafeHwnd(), "recorddialogs-testdataexport.png");
    records.EndModal();

    CDelRepeatId tool;
    // This tool is not modal: it is made with Create and ended with DestroyWindow, where the
    // others use OpenModal and EndModal.
    ASSERT_TRUE(tool.Create());
    // The paths are only text for the picture. No export is started, so they need not exist.
    tool.SetDlgItemText(IDC_DR_FILES, "/产线/ID记录/2025-03-04.log;");
    tool.SetDlgItemText(IDC_DR_FOLDER, "/产线/去重结果");
    EXPECT_EQ(pl::test::LayoutProblems(tool), std::vector<std::string>{});
    SavePng(tool.GetSafeHwnd(), "recorddialogs-delrepeatid.png");
    tool.DestroyWindow();

    CIDBelongDataExport owners;
    OpenModal(owners);
    EXPECT_EQ(Text(owners.GetSafeHwnd(), IDC_IE_FAILED), "1");
    EXPECT_EQ(pl::test::LayoutProblems(owners), std::vector<std::string>{});
    SavePng(owners.GetSafeHwnd(), "recorddialogs-idbelongexport.png");
    owners.EndModal();

    CQueryIDBelongUpload query;
    OpenModal(query);
    SetPicker(query.GetSafeHwnd(), IDC_IQ_TEST_FIRST_DAY, IDC_IQ_TEST_FIRST_TIME,
              "2025-03-04 00:00:00");
    Click(query.GetSafeHwnd(), IDC_IQ_QUERY);
    EXPECT_EQ(ListRows(query.GetSafeHwnd(), IDC_IQ_LIST).size(), 2u);
    EXPECT_EQ(pl::test::LayoutProblems(query), std::vector<std::string>{});
    SavePng(query.GetSafeHwnd(), "recorddialogs-idbelongquery.png");
    query.EndModal();
}

}  // namespace
}  // namespace recorddialogs
