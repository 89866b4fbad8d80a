// The customisation code reports only through the session's output sink, so
// the main window's flow can run it with a sink of its own: with a
// recording sink installed, nothing reaches the preview window.
#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>

#include "custom_fixture.h"
#include "session/sessionoutput.h"

namespace customtest {
namespace {

class Output : public CustomTest {};

TEST_F(Output, EverythingGoesToTheInstalledSink) {
    RecordingOutput sink;
    session_->SetOutput(&sink);
    camsim::SetLanguageAnswer(camera_.State(), camsim::LanguageAnswer::NotFound);
    session_->bChangeSound = 1;
    session_->iSoundTypeIndex = 4;  // korean
    EXPECT_EQ(session_->CustomizeOem(0), -2);
    session_->SetOutput(nullptr);
    EXPECT_TRUE(cells_[0].Events().empty());
    const std::vector<std::string> expected = {
        "status:\r\n开始切换声音:",
        "channel:开始切换声音",
        "session:开始定制设备语言为:korean",
    };
    ASSERT_GE(sink.lines.size(), expected.size());
    EXPECT_EQ(std::vector<std::string>(sink.lines.begin(), sink.lines.begin() + 3), expected);
    for (const char* line : {"status:当前设备版本只支持中文及英文\r\n",
                             "channel:当前设备版本只支持中文及英文 (错误码404)",
                             "status:声音切换失败!", "status:开机语言定制没有生效!"}) {
        EXPECT_NE(std::find(sink.lines.begin(), sink.lines.end(), line), sink.lines.end()) << line;
    }
    // Back on the window's sink, the window sees the step again.
    EXPECT_EQ(session_->CustomizeOem(0), -2);
    EXPECT_FALSE(cells_[0].Events().empty());
}

// The caption goes to the session's own window through the default sink,
// and to the installed sink instead of the window.
TEST_F(Output, CaptionFollowsTheSink) {
    session_->Output().Caption(true, "TX:5 %d");
    session_->Output().Caption(false, "");
    EXPECT_EQ(cells_[0].Events(), (std::vector<std::string>{"Caption:TX:5 %d:1", "Caption::0"}));
    RecordingOutput sink;
    session_->SetOutput(&sink);
    session_->Output().Caption(true, "Succ:1 Fail:0");
    session_->SetOutput(nullptr);
    EXPECT_EQ(sink.lines, std::vector<std::string>{"caption:Succ:1 Fail:0"});
    EXPECT_EQ(cells_[0].Events().size(), 2u);
}

}  // namespace
}  // namespace customtest
