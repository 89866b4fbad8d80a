// ReadCustomerId: the value, and the two error texts shown and logged.
#include "common/customerid.h"

#include <gtest/gtest.h>

#include <optional>

#include "common/logfile.h"
#include "pl/path.h"
#include "pl/usermessage.h"
#include "qvtest/files.h"
#include "qvtest/gbk.h"
#include "qvtest/temp_dir.h"

namespace {

using qvtest::Gbk;

// Runs ReadCustomerId once for each row of a table, in a new temporary folder with its own
// SoftSetInfo.ini, and checks the returned number, the message and the log. The program path and
// log folder are redirected before the call, and a message handler stands in for the operator and
// records what would be shown. Rows with an empty expected text demand silence; the others demand
// exactly one message, whose text must also end a log line.
TEST(ReadCustomerId, ValuesAndErrorTexts) {
    struct Case {
        const char* name;
        std::optional<std::string> ini;  // nullopt: no file
        int result;
        std::string shown;  // "" : no message
    };
    const std::string missing = "配置文件有误，未找到客户标识信息，请检查后重试!";
    auto wrong = [](int v) {
        return "配置文件有误，客户标识信息错误(" + std::to_string(v) + ")，请检查后重试!";
    };
    // The limits are tried from both sides: 1 and 99 come back unchanged, while 0 and 100 both
    // give 0, though the text for 100 still quotes the number read. A stored -1 gets the same text
    // as a missing key.
    const Case cases[] = {
        {"missing file", std::nullopt, -1, missing},
        {"missing key", "[BaseSet]\r\nVersionName=80\r\n", -1, missing},
        {"-1", "[BaseSet]\r\nCustomerID=-1\r\n", -1, missing},
        {"0", "[BaseSet]\r\nCustomerID=0\r\n", 0, wrong(0)},
        {"1", "[BaseSet]\r\nCustomerID=1\r\n", 1, ""},
        {"99", "[baseset]\r\ncustomerid=99\r\n", 99, ""},
        {"100", "[BaseSet]\r\nCustomerID=100\r\n", 0, wrong(100)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        qvtest::TempDir tmp;
        pl::test::SetModuleFileName(tmp.path() + "\\Quorvex.exe");
        SetLogDir(tmp.Path("logs"));
        if (c.ini) {
            ASSERT_TRUE(qvtest::WriteFile(tmp.Path("SoftSetInfo.ini"), *c.ini));
        }
        std::vector<std::string> shown;
        std::string caption;
        auto previous =
            pl::SetUserMessageHandler([&](std::string_view text, std::string_view cap, pl::UINT) {
                shown.emplace_back(text);
                caption = cap;
                return pl::IDOK;
            });
        EXPECT_EQ(ReadCustomerId(), c.result);
        // The handler holds references to this iteration's locals, so it must be out of use before
        // they go.
        pl::SetUserMessageHandler(previous);
        pl::test::SetModuleFileName("");

        if (c.shown.empty()) {
            EXPECT_TRUE(shown.empty());
            continue;
        }
        ASSERT_EQ(shown.size(), 1u);
        EXPECT_EQ(Gbk(shown[0]), Gbk(c.shown));
        EXPECT_EQ(caption, "Quorvex");
        std::string log = qvtest::ReadFile(pl::NativePath(GetLogFilePath())).value_or("");
        EXPECT_NE(log.find(c.shown + "\r\n"), std::string::npos) << qvtest::DescribeGbk(log);
    }
}

}  // namespace
