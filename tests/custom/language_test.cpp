// The power-on language against the simulator: which languages the firmware
// accepts, the OEM document's "promptSoundType", and a new gateway's own
// change request.
#include <gtest/gtest.h>

#include "custom/oemcustom.h"
#include "custom/oemjson.h"
#include "custom_fixture.h"

namespace customtest {
namespace {

using camsim::LanguageAnswer;

// Two paths are tested: the OEM document step, which carries the language as one member, and the
// gateway's separate change request.
class Language : public CustomTest {
  protected:
    // Runs the OEM document step with only the language switched on.
    int RunOemStep(int index) {
        session_->bChangeSound = 1;
        session_->iSoundTypeIndex = index;
        return session_->CustomizeOem(0);
    }
    // Takes the latest POST, so a test that runs the step twice reads the second. "<no POST>"
    // keeps a document never sent apart from one sent without the member, which gives "".
    std::string PostedSound() {
        const std::vector<std::string> posts = Bodies("POST", "/custom/OEM");
        return posts.empty() ? "<no POST>" : Value(posts.back(), "Function", "promptSoundType");
    }
};

// Older firmware answers 404: only Chinese and English can be set, and a
// refused language still lets the rest of the document be written.
TEST_F(Language, NotFoundAllowsChineseAndEnglishOnly) {
    camsim::SetLanguageAnswer(camera_.State(), LanguageAnswer::NotFound);
    EXPECT_EQ(RunOemStep(0), 0);
    EXPECT_EQ(PostedSound(), "\"english\"");
    EXPECT_EQ(session_->m_nChangeSoundResult.load(), 0);
    EXPECT_TRUE(Shown("声音切换成功，需重启设备验证!"));

    // Only the records are cleared, not the camera: it still holds english from the first run,
    // which is why the second POST is expected to carry english again.
    camera_.Log().Clear();
    cells_[0].Clear();
    // The write itself goes through, but the requested language is not found in effect afterwards,
    // and that gives -2 and a sound result of 1.
    EXPECT_EQ(RunOemStep(4), -2) << "korean is not in effect after the write";
    EXPECT_EQ(PostedSound(), "\"english\"") << "the document is written without the change";
    EXPECT_TRUE(Shown("当前设备版本只支持中文及英文\r\n"));
    EXPECT_EQ(LogCount("当前设备版本只支持中文及英文 (错误码404)"), 1);
    EXPECT_TRUE(Shown("声音切换失败!"));
    EXPECT_TRUE(Shown("开机语言定制没有生效!"));
    EXPECT_EQ(session_->m_nChangeSoundResult.load(), 1);
}

// The rows use index 1 for chinese, 5 for german and 8 for thai. A "wrong interface" answer limits
// the choice as a 404 does, while a list is binding and compared by exact case: "German" does not
// admit german.
TEST_F(Language, SupportedListDecides) {
    const struct {
        const char* name;
        LanguageAnswer answer;
        std::vector<std::string> listed;
        int index;
        bool accepted;
        const char* status;  // "" none
    } cases[] = {
        {"wrong interface, german",
         LanguageAnswer::WrongInterface,
         {},
         5,
         false,
         "当前设备版本只支持中文及英文\r\n"},
        {"wrong interface, chinese", LanguageAnswer::WrongInterface, {}, 1, true, ""},
        {"absent from opt",
         LanguageAnswer::List,
         {"chinese", "english"},
         5,
         false,
         "当前设备版本不支持语言german\r\n"},
        {"listed", LanguageAnswer::List, {"german", "thai"}, 8, true, ""},
        {"case matters",
         LanguageAnswer::List,
         {"German"},
         5,
         false,
         "当前设备版本不支持语言german\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        cells_[0].Clear();
        camsim::SetLanguageAnswer(camera_.State(), c.answer, c.listed);
        session_->iSoundTypeIndex = c.index;
        // A fresh object per row, so the member found below was added by this call and not by an
        // earlier one.
        custom::JsonPtr function(cJSON_CreateObject());
        EXPECT_EQ(custom::CustomizeLanguage(*session_, function.get()), c.accepted ? 1 : 0);
        const cJSON* sound = cJSON_GetObjectItemCaseSensitive(function.get(), "promptSoundType");
        EXPECT_EQ(sound != nullptr, c.accepted);
        // An empty status only skips this check; it does not assert that nothing was shown.
        if (*c.status != '\0') {
            EXPECT_TRUE(Shown(c.status));
        }
    }
}

// Chinese is accepted even by firmware without a list, yet here it is refused: a reply that cannot
// be read is not treated like a 404.
TEST_F(Language, UnreadableListRefusesWithoutStatus) {
    // The four replies are consumed in order, one per pass of the loop below, so both lists must
    // keep the same order. A JSON array parses but is reported like <html>.
    camera_.AddRoute(camsim::Route::Scripted(
        "GET", camsim::kLanguageListPath,
        {camsim::Reply::Json("<html>"), camsim::Reply::Json("{\"languageProperty\":{}}"),
         camsim::Reply::Json("[\"chinese\"]"), camsim::Reply::Text(500, "busy")}));
    session_->iSoundTypeIndex = 1;
    for (const char* expected :
         {"获取的语言数据包非Json格式", "获取的语言数据包 解析出错", "获取的语言数据包非Json格式",
          "获取支持的语言列表失败，错误码:500"}) {
        SCOPED_TRACE(expected);
        custom::JsonPtr function(cJSON_CreateObject());
        EXPECT_EQ(custom::CustomizeLanguage(*session_, function.get()), 0);
        // At least one, because the first and third passes log the same text and the count has
        // reached 2 by then.
        EXPECT_GE(LogCount(expected), 1);
    }
    EXPECT_EQ(cells_[0].Events().size(), 0u);
}

TEST_F(Language, GatewayAsksOnlyNewerFirmware) {
    session_->m_bUseTestDevice = 1;
    session_->m_sFirmwareVersion = "3.5.2.9";
    session_->iSoundTypeIndex = 5;  // german
    EXPECT_EQ(session_->CustomizeGatewayLanguage(), 0);
    EXPECT_TRUE(Requests().empty()) << "3.5.2.9 is not above 3.5.2.0: nothing is asked";
    EXPECT_EQ(LogCount("当前 3.0 Gateway 设备版本只支持中文及英文"), 1);
    EXPECT_TRUE(Shown("当前设备版本只支持中文及英文\r\n"));

    // Chinese needs no query on old firmware, so the change request is the only traffic.
    session_->iSoundTypeIndex = 1;  // chinese goes straight to the change
    EXPECT_EQ(session_->CustomizeGatewayLanguage(), 1);
    EXPECT_EQ(Requests(), std::vector<std::string>{"POST /netsdk/R/PRODUCE/ChangeLanguage"});
    EXPECT_EQ(camsim::ChangeLanguageBody(camera_.State()),
              "{\"languageProperty\":\"Chinese_Mainland\"}");

    camera_.Log().Clear();
    session_->m_sFirmwareVersion = "3.5.3.0";
    session_->iSoundTypeIndex = 5;
    // The camera lists the name in lower case while the change request capitalises it: german is
    // matched against the list, then sent as German. The session keeps the lower-case form in
    // m_sSoundText.
    camsim::SetLanguageAnswer(camera_.State(), LanguageAnswer::List, {"german"});
    EXPECT_EQ(session_->CustomizeGatewayLanguage(), 1);
    EXPECT_EQ(Requests(), (std::vector<std::string>{"GET /NetSDK/Factory?cmd=GetLanguageProperty",
                                                    "POST /netsdk/R/PRODUCE/ChangeLanguage"}));
    EXPECT_EQ(camsim::ChangeLanguageBody(camera_.State()), "{\"languageProperty\":\"German\"}");
    EXPECT_EQ(session_->m_sSoundText, "german");

    // German is still on the list, so this failure comes from the camera's return code to the
    // change request.
    camsim::SetChangeLanguageRetCode(camera_.State(), "1");
    EXPECT_EQ(session_->CustomizeGatewayLanguage(), 0);
    EXPECT_EQ(LogCount("当前 3.0 Gateway 设备定制语言失败"), 1);

    // "wrong interface" is understood only by the OEM document's edit.
    camsim::SetLanguageAnswer(camera_.State(), LanguageAnswer::WrongInterface);
    session_->iSoundTypeIndex = 1;
    EXPECT_EQ(session_->CustomizeGatewayLanguage(), 0);
}

TEST_F(Language, IndexWithoutNameEndsAtOnce) {
    // New enough to be asked for its list, so the empty request log shows that the step stops
    // before the query.
    session_->m_sFirmwareVersion = "3.6.0.0";
    cells_[0].Clear();
    // 8 is thai for the OEM document's edit but has no name on the gateway's path, so it ends like
    // 9, -1 and 12.
    for (int index : {8, 9, -1, 12}) {
        session_->iSoundTypeIndex = index;
        EXPECT_EQ(session_->CustomizeGatewayLanguage(), 0) << index;
    }
    // The OEM document's edit has its own bound: 8 is valid there, 10 is not.
    session_->iSoundTypeIndex = 10;
    custom::JsonPtr function(cJSON_CreateObject());
    EXPECT_EQ(custom::CustomizeLanguage(*session_, function.get()), 0);
    EXPECT_TRUE(Requests().empty());
    EXPECT_TRUE(cells_[0].Events().empty());
}

// The names get a capital first letter, except chinese, which becomes Chinese_Mainland. The last
// row shows that a quote in the name is escaped, so the body stays valid JSON.
TEST(LanguageBody, NamesAsTheCameraSpellsThem) {
    EXPECT_EQ(custom::LanguageChangeBody("chinese"), "{\"languageProperty\":\"Chinese_Mainland\"}");
    EXPECT_EQ(custom::LanguageChangeBody("english"), "{\"languageProperty\":\"English\"}");
    EXPECT_EQ(custom::LanguageChangeBody("portuguese"), "{\"languageProperty\":\"Portuguese\"}");
    EXPECT_EQ(custom::LanguageChangeBody("\"x"), "{\"languageProperty\":\"\\\"x\"}");
}

}  // namespace
}  // namespace customtest
