// Ownership record files, the upload's form and sign, the single upload
// (IdBelongUploader) and the platform secrets it needs.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "platform/idbelongfile.h"
#include "platform/idbelonguploader.h"
#include "platform_fixture.h"
#include "qvtest/files.h"

namespace platformtest {
namespace {

const std::string kA = "M001_D002_VRN00000000000000001_QjE=_0123456789abcdef";
const std::string kB = "M001_D002_VRN00000000000000002_QjE=_fedcba9876543210";

TEST(RecordFile, LinesAsTheOperatorWroteThem) {
    using qvplatform::RecordFileCheck;
    struct Case {
        const char* name;
        std::string text;
        RecordFileCheck check;
        std::vector<std::string> records;
        int badLine;
        std::string badData;
    };
    const std::string short34 = "M001_D002_VRN0000000000000000000_x";  // 34 characters
    ASSERT_EQ(short34.size(), 34u);
    const Case cases[] = {
        {"two records around an empty line",
         kA + "\n\n" + kB + "\n",
         RecordFileCheck::Ok,
         {kA, kB},
         0,
         ""},
        {"CR LF and blanks",
         "  " + kA + " \r\n\t" + kB + "\r\n",
         RecordFileCheck::Ok,
         {kA, kB},
         0,
         ""},
        {"34 characters on line 3",
         kA + "\n" + kB + "\n " + short34 + "\r\n" + kA,
         RecordFileCheck::BadLine,
         {},
         3,
         short34},
        {"no underscore",
         kA + "\n" + std::string(40, 'x'),
         RecordFileCheck::BadLine,
         {},
         2,
         std::string(40, 'x')},
        // Saved by an editor as UTF-8: the mark is no part of the first record.
        {"UTF-8 byte-order mark",
         "\xEF\xBB\xBF" + kA + "\r\n" + kB,
         RecordFileCheck::Ok,
         {kA, kB},
         0,
         ""},
        // Lines ended by CR alone are lines too, never one record holding CRs.
        {"CR line ends", kA + "\r" + kB + "\r", RecordFileCheck::Ok, {kA, kB}, 0, ""},
        {"mixed line ends number raw lines",
         kA + "\r\n" + kB + "\r\r" + short34 + "\n",
         RecordFileCheck::BadLine,
         {},
         4,
         short34},
        {"blanks and line breaks only", " \r\n\n\t \n", RecordFileCheck::Empty, {}, 0, ""},
        {"empty", "", RecordFileCheck::Empty, {}, 0, ""},
        {"up to the first NUL",
         kA + std::string("\0", 1) + "junk",
         RecordFileCheck::Ok,
         {kA},
         0,
         ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const qvplatform::RecordFileResult r = qvplatform::ParseIdBelongRecords(c.text);
        EXPECT_EQ(r.check, c.check);
        EXPECT_EQ(r.records, c.records);
        EXPECT_EQ(r.badLine, c.badLine);
        EXPECT_EQ(r.badData, c.badData);
    }
}

TEST(RecordFile, ArrayIsTheStationsTextAndEscapesWhatWouldBreakIt) {
    EXPECT_EQ(qvplatform::MakeIdArray({"a", "b"}), R"(["a","b"])");
    EXPECT_EQ(qvplatform::MakeIdArray({R"(a"b\c)"}), R"(["a\"b\\c"])");
    EXPECT_EQ(qvplatform::MakeIdArray({}), "[]");
}

// The literal was computed apart from the station's MD5:
// python3 -c 'import hashlib;
// print(hashlib.md5(b"taviIds[\"a\",\"b\"]Kq7-sign-dummy-17").hexdigest())'
TEST(RecordFile, SignVector) {
    EXPECT_EQ(qvplatform::MakeUploadBody(R"(["a","b"])", kSignKey),
              "taviIds=%5B%22a%22%2C%22b%22%5D&sign=ebb573266ef6ebafc3f5c2cad25a3b19");
}

TEST(RecordFile, UnreadableAndOversizedFilesAreRefused) {
    qvtest::TempDir tmp;
    std::string text, error;
    EXPECT_FALSE(qvplatform::ReadIdBelongFile(tmp.path(), text, error)) << "a folder";
    EXPECT_FALSE(error.empty());
    EXPECT_FALSE(qvplatform::ReadIdBelongFile(tmp.Path("missing.txt"), text, error));
    const std::string big = tmp.Path("big.txt");
    ASSERT_TRUE(qvtest::WriteFile(big, "x"));
    ASSERT_EQ(::truncate(big.c_str(), qvplatform::kIdBelongFileCap + 1), 0);
    EXPECT_FALSE(qvplatform::ReadIdBelongFile(big, text, error));
    ASSERT_EQ(::truncate(big.c_str(), 10), 0);
    EXPECT_TRUE(qvplatform::ReadIdBelongFile(big, text, error));
    EXPECT_EQ(text.size(), 10u);
}

// A pipe in the chosen folder is refused at once: opening it for reading
// would wait for a writer and freeze the settings window.
TEST(RecordFileDeathTest, PipeIsRefusedWithoutWaitingForAWriter) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    qvtest::TempDir tmp;
    const std::string fifo = tmp.Path("ids.txt");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const auto readPipe = [&fifo, &tmp] {
        ::alarm(20);  // a call that waits for a writer ends here
        std::string text;
        std::string error;
        const bool read = qvplatform::ReadIdBelongFile(fifo, text, error);
        // The child runs no destructors: its own folder goes here.
        ::unlink(fifo.c_str());
        ::rmdir(tmp.path().c_str());
        std::_Exit(!read && !error.empty() ? 0 : 1);
    };
    EXPECT_EXIT(readPipe(), ::testing::ExitedWithCode(0), "");
}

using Uploader = PlatformTest;

// Records with '"', '+', '&' and '=' reach the platform intact: the raw body
// of the stations would turn '+' into a blank and let '&' split the form.
TEST_F(Uploader, RecordsThatAFormWouldBreakArriveIntactAndSigned) {
    const std::vector<std::string> records = {
        kA, "M+1_D&2=_VRN0000000000000003_\"Q\"_0123456789abcdef"};
    IdBelongUploader uploader;
    uploader.SetServer(sim_->HttpsBase());
    std::string message;
    int code = 99;
    EXPECT_TRUE(uploader.UploadIdBelongData(qvplatform::MakeIdArray(records), message, code));
    EXPECT_EQ(code, 0);
    EXPECT_EQ(message, "上传设备ID归属成功: ok");
    const auto requests = sim_->Requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].signOk, 1);
    ASSERT_TRUE(requests[0].idsValid);
    EXPECT_EQ(requests[0].ids, records);
    EXPECT_THAT(Logs(), ::testing::HasSubstr("] 上传设备ID归属成功: ok\r\n"));
}

TEST_F(Uploader, MessagesByResult) {
    struct Case {
        const char* routes;
        int code;
        const char* message;
    };
    const Case cases[] = {
        {R"({"upload": {"body": "{\"ack\":\"200\",\"data\":\"3 ids\"}"}})", 0,
         "上传设备ID归属成功: 3 ids"},
        {R"({"upload": {"status": 503, "body": "busy"}})", -1,
         "上传设备ID归属请求失败: http错误码:503, 错误提示:busy"},
        {R"({"upload": {"body": "not json"}})", -2, "上传设备ID归属请求异常,解析结果失败: "},
        {R"({"upload": {"body": "{\"ack\":\"201\",\"msg\":\"dup\"}"}})", -3,
         "上传设备ID归属请求异常! 错误码:201, \r\n错误提示:dup, \r\n错误说明:"},
    };
    IdBelongUploader uploader;
    uploader.SetServer(sim_->HttpAddress());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        sim_->Script(c.routes);
        std::string message;
        int code = 99;
        EXPECT_EQ(uploader.UploadIdBelongData(R"(["x"])", message, code), c.code == 0);
        EXPECT_EQ(code, c.code);
        EXPECT_EQ(message, c.message);
    }
    // A wrong sign is the platform's refusal like any other.
    sim_->Script("{}");
    WriteSecrets(SecretsText("Kq7-sign-WRONG-17"));
    std::string message;
    int code = 0;
    EXPECT_FALSE(uploader.UploadIdBelongData(R"(["x"])", message, code));
    EXPECT_EQ(code, -3);
    EXPECT_EQ(message,
              "上传设备ID归属请求异常! 错误码:500, \r\n错误提示:, \r\n错误说明:sign error");
}

// A reply that carries a login token is logged and shown with the token
// blanked, in the request line, the error line and the message alike.
TEST_F(Uploader, LoggedRepliesNeverCarryAToken) {
    const char* routes[] = {
        R"({"upload": {"status": 503, "body": "{\"loginToken\":\"TOK-503-secret\"}"}})",
        R"({"upload": {"body": "{\"ack\":\"301\",\"loginToken\":\"TOK-301-secret\"}"}})",
    };
    IdBelongUploader uploader;
    uploader.SetServer(sim_->HttpAddress());
    for (const char* route : routes) {
        SCOPED_TRACE(route);
        sim_->Script(route);
        std::string message;
        int code = 0;
        EXPECT_FALSE(uploader.UploadIdBelongData(R"(["x"])", message, code));
        // The caller shows the message: its token is blanked too.
        EXPECT_THAT(message, ::testing::HasSubstr("\"loginToken\":\"\""));
        EXPECT_THAT(message, ::testing::Not(::testing::HasSubstr("-secret")));
    }
    const std::string logs = Logs();
    EXPECT_THAT(logs, ::testing::HasSubstr("错误提示:{\"loginToken\":\"\"}"));
    EXPECT_THAT(logs, ::testing::Not(::testing::HasSubstr("-secret")));
}

// The never-shown object of the device manager: the address comes from the
// station file on first use, once, and is logged once.
TEST_F(Uploader, UnopenedObjectReadsTheServerOnce) {
    WriteStation("[IPCChecParam]\r\nIDBelongSever=" + sim_->HttpAddress() + "\r\n");
    IdBelongUploader uploader;
    EXPECT_EQ(uploader.Server(), "");
    std::string message;
    int code = 0;
    EXPECT_TRUE(uploader.UploadIdBelongData(R"(["x"])", message, code)) << message;
    WriteStation("[IPCChecParam]\r\nIDBelongSever=elsewhere.invalid\r\n");
    EXPECT_TRUE(uploader.UploadIdBelongData(R"(["y"])", message, code)) << message;
    EXPECT_EQ(uploader.Server(), sim_->HttpAddress());
    EXPECT_EQ(sim_->Requests().size(), 2u);
    const std::string logs = Logs();
    const std::string pair = "ID归属服务器域名 = " + sim_->HttpAddress();
    EXPECT_NE(logs.find(pair), std::string::npos);
    EXPECT_EQ(logs.find(pair), logs.rfind(pair)) << "logged once";
}

TEST_F(Uploader, EmptyServerSendsNothing) {
    IdBelongUploader uploader;
    std::string message;
    int code = 0;
    EXPECT_FALSE(uploader.UploadIdBelongData(R"(["x"])", message, code));
    EXPECT_EQ(code, -1);
    EXPECT_EQ(message, "上传设备ID归属请求失败: 平台地址未配置: [IPCChecParam] IDBelongSever");
}

// Each secret missing or of the wrong length stops the request before
// anything is sent, and the error names the entry, never a value.
TEST_F(Uploader, SecretsMissingOrOfTheWrongLength) {
    struct Case {
        std::string secrets;
        const char* entry;
    };
    const Case cases[] = {
        {SecretsText("<none>"), "PlatformSignKey"},
        {SecretsText("short-key"), "PlatformSignKey"},
        {SecretsText(kSignKey, kToolId, "<none>"), "PlatformHttpUser"},
        {SecretsText(kSignKey, kToolId, ""), "PlatformHttpUser"},
        {SecretsText(kSignKey, kToolId, "admin", "<none>"), "PlatformHttpPassword"},
    };
    IdBelongUploader uploader;
    uploader.SetServer(sim_->HttpsBase());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.secrets);
        WriteSecrets(c.secrets);
        std::string message;
        int code = 0;
        EXPECT_FALSE(uploader.UploadIdBelongData(R"(["x"])", message, code));
        EXPECT_EQ(code, -1);
        EXPECT_THAT(message, ::testing::HasSubstr(c.entry));
        EXPECT_THAT(message, ::testing::Not(::testing::HasSubstr("short-key")));
    }
    EXPECT_TRUE(sim_->Requests().empty());
}

}  // namespace
}  // namespace platformtest
