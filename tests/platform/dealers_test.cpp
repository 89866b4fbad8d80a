// The dealer list of a logged-in account, the login's reply check and the
// token's redaction from every logged text.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/dealerlist.h"
#include "platform/platformform.h"
#include "platform/qmrreply.h"
#include "platform_fixture.h"

namespace platformtest {
namespace {

// ParseDealerList is called directly on reply text, without a simulator. It fills two parallel
// lists, where codes[i] belongs to names[i], so a skipped element must be missing from both. A
// missing name falls back to the code, as 8 does in the second case.
TEST(DealerReply, ElementsAsTheStationListsThem) {
    struct Case {
        const char* name;
        const char* reply;
        std::vector<std::string> codes;
        std::vector<std::string> names;
    };
    const Case cases[] = {
        {"name and code",
         R"({"ack":"200","data":[{"ownerId":7,"ownerName":"Shop"}]})",
         {"7"},
         {"Shop"}},
        {"no name lists the code", R"({"ack":"200","data":[{"ownerId":8}]})", {"8"}, {"8"}},
        {"past 32 bits, never saturated",
         R"({"ack":"200","data":[{"ownerId":4294967297}]})",
         {"4294967297"},
         {"4294967297"}},
        {"not an integer, a text or missing: skipped",
         R"({"ack":"200","data":[{"ownerId":1.5},{"ownerId":"9"},{"ownerName":"x"},{"ownerId":1e300},{"ownerId":3,"ownerName":"c"}]})",
         {"3"},
         {"c"}},
        {"UTF-8 name in GBK",
         "{\"ack\":\"200\",\"data\":[{\"ownerId\":5,\"ownerName\":\"\xE7\xBB\x8F\xE9\x94\x80\"}]}",
         {"5"},
         {"经销"}},
        {"data not an array", R"({"ack":"200","data":{"ownerId":1}})", {}, {}},
        {"negative", R"({"ack":"200","data":[{"ownerId":-2}]})", {"-2"}, {"-2"}},
        {"largest integer a double holds exactly",
         R"({"ack":"200","data":[{"ownerId":9007199254740991}]})",
         {"9007199254740991"},
         {"9007199254740991"}},
        // From 2^53 on the parsed double stands for more than one integer:
        // 9007199254740993 would come out as ...992, another dealer's code.
        {"2^53 and beyond: skipped, never another code",
         R"({"ack":"200","data":[{"ownerId":9007199254740992},{"ownerId":9007199254740993},{"ownerId":-9007199254740993}]})",
         {},
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Both lists start with a stale entry, so the cases that expect empty lists also prove
        // that the parser clears what an earlier call left.
        std::vector<std::string> codes{"old"}, names{"old"};
        qvplatform::ParseDealerList(c.reply, codes, names);
        EXPECT_EQ(codes, c.codes);
        EXPECT_EQ(names, c.names);
    }
}

// QmrCheckReply returns true for ack "200" and leaves the error empty; otherwise it builds a text
// from the reply. The general form is Errcode:ack,msg,desc, so ack 301 with only desc d gives
// Errcode:301,,d. Some codes put a sentence in front and that form in brackets, while 303 puts the
// raw reply there.
TEST(QmrReply, CheckReplyTexts) {
    struct Case {
        const char* reply;
        // Passed as the third argument, this flag changes the wording for the same reply: 303
        // reads as a wrong account or password when false and as a lack of permission when true,
        // and 301 gets its login sentence only when true.
        bool ownership;
        bool ok;
        std::string error;
    };
    const Case cases[] = {
        {R"({"ack":"200"})", true, true, ""},
        {"", true, false, "收到数据是空的,json:"},
        {"<html>", false, false, "返回的数据格式不对,json:<html>"},
        {R"({"data":1})", true, false, "返回的数据异常,无ack字段"},
        {R"({"ack":"303"})", false, false, R"(账号或密码错误! ({"ack":"303"}))"},
        {R"({"ack":"303"})", true, false, R"(当前账号无权限! ({"ack":"303"}))"},
        {R"({"ack":"400","msg":"x"})", true, false, "Errcode:400,x,"},
        {R"({"ack":"301","desc":"d"})", true, false, "请先登录! (Errcode:301,,d)"},
        {R"({"ack":"301","desc":"d"})", false, false, "Errcode:301,,d"},
        {R"({"ack":"305","msg":"m"})", false, false, "帐号已被禁用! (Errcode:305,m,)"},
        {R"({"ack":"99999999999999999999","msg":"m"})", true, false,
         "Errcode:99999999999999999999,m,"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reply);
        std::string error;
        EXPECT_EQ(QmrCheckReply(c.reply, error, c.ownership), c.ok);
        EXPECT_EQ(error, c.error);
    }
}

TEST(Redaction, TokenValuesAreBlanked) {
    struct Case {
        const char* in;
        const char* out;
    };
    const Case cases[] = {
        {"loginToken=abc&toolImei=x", "loginToken=&toolImei=x"},
        {R"({"loginToken":"s3cr\"et","x":1})", R"({"loginToken":"","x":1})"},
        {R"({"data":{"login_token" : "t"}})", R"({"data":{"login_token" : ""}})"},
        {R"({"LoginToken":123})", R"({"LoginToken":})"},
        {"no token here", "no token here"},
        {"loginToken", "loginToken"},
        // Any JSON white space may stand around the colon.
        {"{\"loginToken\":\r\n  \"s3cret\"}", "{\"loginToken\":\r\n  \"\"}"},
        {"{\"loginToken\"\n:\n\"s3cret\"}", "{\"loginToken\"\n:\n\"\"}"},
        // A member inside a text member (a reply that carries JSON as text).
        {R"({"data":"{\"loginToken\":\"s3cret\",\"x\":1}"})",
         R"({"data":"{\"loginToken\":\"\",\"x\":1}"})"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(qvplatform::RedactLoginToken(c.in), c.out) << c.in;
    }
}

using Dealers = PlatformTest;

TEST_F(Dealers, BothTransportsSignedAndTheTokenNeverLogged) {
    // The characters + / = & have a meaning of their own in a form body. Sent unescaped, the &
    // would end the field early and the + would be read as a space, so the comparison with the
    // decoded field below proves the encoding.
    const std::string token = "tok+en/=&1";
    // The reply repeats the token, so logging the reply as received would put it in the log too.
    // One script serves both passes of the loop.
    sim_->Script(
        R"({"dealers": {"body": "{\"ack\":\"200\",\"desc\":\"\",\"loginToken\":\"tok+en/=&1\",\"data\":[{\"ownerId\":11,\"ownerName\":\"A\"}]}"}})");
    for (bool https : {true, false}) {
        SCOPED_TRACE(https ? "https" : "http");
        sim_->ClearLog();
        std::vector<std::string> codes, names;
        std::string error;
        EXPECT_TRUE(qvplatform::FetchDealerList(https ? sim_->HttpsBase() : sim_->HttpAddress(),
                                                token, codes, names, error))
            << error;
        EXPECT_EQ(codes, std::vector<std::string>{"11"});
        const auto requests = sim_->Requests();
        ASSERT_EQ(requests.size(), 1u);
        EXPECT_EQ(requests[0].target, https ? "//CollectDeviceOwnership/getDeviceOwnerList"
                                            : "/CollectDeviceOwnership/getDeviceOwnerList");
        // signOk is 1 only when the simulator logged its signature check as true; 0 is a failed
        // check and -1 means that the log holds no verdict.
        EXPECT_EQ(requests[0].signOk, 1);
        EXPECT_EQ(requests[0].Field("loginToken"), token);
        EXPECT_EQ(requests[0].Field("toolImei"), kToolId);
    }
    // python3 -c 'import hashlib; print(hashlib.md5(b"loginTokentok+en/=&1toolImei"
    //   b"TOOLID0dummy0000000000000000AB32Kq7-sign-dummy-17").hexdigest())'
    EXPECT_THAT(qvplatform::MakeDealerListBody(token, kToolId, kSignKey),
                ::testing::EndsWith("&sign=1d6ccc728c09dd946dc7396f35855328"));
    // Read after the loop, so the text covers both transports. The success line is looked for
    // first: without it an empty log would pass the search for secrets.
    const std::string logs = Logs();
    EXPECT_THAT(logs, ::testing::HasSubstr("获取login_token或producterId成功 = "));
    for (const char* secret : {"tok+en", kSignKey, kToolId}) {
        EXPECT_THAT(logs, ::testing::Not(::testing::HasSubstr(secret))) << secret;
    }
}

TEST_F(Dealers, FailuresNameTheirCause) {
    struct Case {
        const char* routes;
        const char* error;
    };
    const Case cases[] = {
        {R"({"dealers": {"status": 502, "body": "gw"}})", "http错误码:502, 错误提示:gw"},
        {R"({"dealers": {"body": "{\"ack\":\"304\",\"desc\":\"old\"}"}})",
         "token已过期! (Errcode:304,,old)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.error);
        sim_->Script(c.routes);
        std::vector<std::string> codes{"x"}, names{"x"};
        std::string error;
        EXPECT_FALSE(qvplatform::FetchDealerList(sim_->HttpAddress(), "tok", codes, names, error));
        EXPECT_EQ(error, c.error);
        EXPECT_TRUE(codes.empty());
    }
    EXPECT_THAT(Logs(),
                ::testing::HasSubstr(
                    "请求QMR账号 对应的经销商列表失败：token已过期! (Errcode:304,,old), json = "));
    // The tool identifier is needed here and only here.
    for (const char* id : {"<none>", "short"}) {
        // The first value makes SecretsText leave the entry out, the second is written but
        // refused. Both must fail before anything is sent, with an error that names the entry.
        WriteSecrets(SecretsText(kSignKey, id));
        sim_->ClearLog();
        std::vector<std::string> codes, names;
        std::string error;
        EXPECT_FALSE(qvplatform::FetchDealerList(sim_->HttpsBase(), "tok", codes, names, error));
        EXPECT_THAT(error, ::testing::HasSubstr("PlatformToolId"));
        EXPECT_TRUE(sim_->Requests().empty());
    }
    // Valid secrets come back first, so the failure below can only come from the empty address.
    // Its text names the dealer list's own setting, QMRSeverAddrByToolApi, not the IDBelongSever
    // that the form post reports.
    WriteSecrets(SecretsText());
    std::vector<std::string> codes, names;
    std::string error;
    EXPECT_FALSE(qvplatform::FetchDealerList("", "tok", codes, names, error));
    EXPECT_EQ(error, "平台地址未配置: [ServerSet] QMRSeverAddrByToolApi");
}

}  // namespace
}  // namespace platformtest
