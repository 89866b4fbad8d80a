// The message-box hook that Qt-free code shows its messages through.
#include "pl/usermessage.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(UserMessage, HandlerIsReplaceableAndRestorable) {
    std::string seen;
    auto previous = pl::SetUserMessageHandler(
        [&seen](std::string_view text, std::string_view caption, pl::UINT flags) {
            seen = std::string(caption) + "|" + std::string(text) + "|" + std::to_string(flags);
            return pl::IDYES;
        });
    EXPECT_EQ(pl::ShowUserMessage("\xD6\xD0\xCE\xC4", "Quorvex", pl::MB_YESNO), pl::IDYES);
    EXPECT_EQ(seen, "Quorvex|\xD6\xD0\xCE\xC4|4");
    pl::SetUserMessageHandler(previous);

    // The default prints the text in UTF-8 to stderr and answers OK.
    testing::internal::CaptureStderr();
    EXPECT_EQ(pl::ShowUserMessage("\xD6\xD0\xCE\xC4", "Q", pl::MB_OK), pl::IDOK);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Q: \xE4\xB8\xAD\xE6\x96\x87\n");
}

}  // namespace
