// The identity-ownership upload thread on a test-built device manager: a
// scripted uploader stands in for the platform, the rows live in a real
// "Recode_IDBelong.db" read back with the sqlite3 CLI, and time moves on
// the manual clock.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <climits>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <cjson/cJSON.h>

#include "common/devmnger.h"
#include "common/idbelonguploader.h"
#include "common/logfile.h"
#include "pl/path.h"
#include "pl/secrets.h"
#include "pl/thread.h"
#include "pl/usermessage.h"
#include "production/idbelongexport.h"
#include "production/idbelongstore.h"
#include "qvtest/devfakes.h"
#include "qvtest/files.h"
#include "qvtest/manual_clock.h"
#include "qvtest/program_folder.h"
#include "qvtest/programs.h"
#include "qvtest/temp_dir.h"

namespace {

constexpr char kSalt[] = "Sa-dummy-salt-16";

// Answers each row by its device ID: the code scripted for it (0 when none).
class FakeUploader : public IIdBelongUploader {
  public:
    bool UploadIdBelongData(const std::string& text, std::string& message, int& code) override {
        std::lock_guard<std::mutex> lock(mutex_);
        texts_.push_back(text);
        code = 0;
        for (const auto& [id, scripted] : codes) {
            if (text.find("_" + id + "_") != std::string::npos) {
                code = scripted;
            }
        }
        message = code == 0 ? "上传设备ID归属成功: ok" : "上传设备ID归属请求异常! 平台拒绝";
        return code == 0;
    }
    std::vector<std::string> Texts() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return texts_;
    }
    int CountFor(const std::string& id) const {
        int n = 0;
        for (const std::string& t : Texts()) {
            n += t.find("_" + id + "_") != std::string::npos ? 1 : 0;
        }
        return n;
    }
    std::map<std::string, int> codes;  // set before the thread starts

  private:
    mutable std::mutex mutex_;
    std::vector<std::string> texts_;
};

class Upload : public ::testing::Test {
  protected:
    void SetUp() override {
        work_ = tmp_.Path("work");
        ASSERT_NO_FATAL_FAILURE(qvtest::EnterProgramFolder(work_, &oldCwd_));
        SetLogDir(work_ + "/logs");
        const std::string secrets = tmp_.Path("station-secrets.ini");
        ASSERT_TRUE(
            qvtest::WriteFile(secrets, std::string("[Secrets]\nCheckCodeSalt=") + kSalt + "\n"));
        ::chmod(secrets.c_str(), 0600);
        pl::SetSecretsFilePath(secrets);
        pl::SetUserMessageHandler([](std::string_view, std::string_view, unsigned) { return 1; });
        manager_ = std::make_unique<CDevMnger>(DevMngerDeps{&client_, nullptr, nullptr});
    }
    void TearDown() override {
        manager_.reset();  // stops the thread and waits for it
        pl::SetUserMessageHandler({});
        pl::SetSecretsFilePath("");
        pl::test::SetModuleFileName("");
        EXPECT_EQ(::chdir(oldCwd_.c_str()), 0);
    }

    // Rows with Ids 1..n through the store, then `sql` on them.
    void Rows(int n, const std::string& sql = "") {
        for (int i = 1; i <= n; ++i) {
            SIDBelongInsert row;
            row.DeviceID = "DEV" + std::to_string(i);
            row.MakerName = "装机商";
            row.MakerCode = "M01";
            row.DealerName = "经销商";
            row.DealerCode = "D01";
            row.DeviceModel = "QV-SIM1";
            ASSERT_TRUE(InsertIdBelongRecord(0, row));
        }
        if (!sql.empty()) {
            Sql(sql);
        }
    }
    // The CLI waits for the upload thread's writes instead of failing with
    // "database is locked".
    std::string Sql(const std::string& sql) {
        const qvtest::ProgramResult r = qvtest::RunProgram(
            {"sqlite3", "-cmd", ".timeout 10000", work_ + "/Recode_IDBelong.db", sql});
        EXPECT_EQ(r.status, 0) << sql << ": " << r.err;
        return r.out;
    }
    std::string States() {
        return Sql("SELECT Id, ifnull(UploadState,'-') FROM Record ORDER BY Id;");
    }

    void Start() {
        manager_->SetIdBelongUploader(&uploader_);
        manager_->StartIdBelongUpload();
    }

    // Moves the manual clock in 50 ms steps while the thread sleeps, until
    // `done` holds or `virtualMs` passed.
    bool RunUntil(const std::function<bool()>& done, std::uint64_t virtualMs) {
        const std::uint64_t start = clock_->NowMs();
        for (long rounds = 0; rounds < 2000000; ++rounds) {
            if (done()) {
                return true;
            }
            if (clock_->NowMs() - start >= virtualMs) {
                return done();
            }
            if (clock_->SleeperCount() == 0) {
                ::usleep(200);
                continue;
            }
            clock_->Advance(50);
        }
        return false;
    }
    qvtest::TempDir tmp_;
    qvtest::ScopedManualClock clock_;
    devtest::FakeClient client_;
    FakeUploader uploader_;
    devtest::FakePanel panel_;
    std::unique_ptr<CDevMnger> manager_;
    std::string work_;
    std::string oldCwd_;
};

// Guards the order and the pause: unfinished rows go out in Id order, a
// sent row is stored, and with nothing left each pass pauses 3 s.
TEST_F(Upload, SendsUnfinishedRowsInOrderThenPauses) {
    Rows(7,
         "DELETE FROM Record WHERE Id IN (1,2,4,6);"
         "UPDATE Record SET UploadState='success' WHERE Id=3;"
         "UPDATE Record SET UploadState='fail' WHERE Id=7;");
    manager_->AttachUserCtrl(&panel_);
    Start();
    ASSERT_TRUE(RunUntil([&] { return uploader_.Texts().size() == 2; }, 10000));
    const std::vector<std::string> texts = uploader_.Texts();
    EXPECT_NE(texts[0].find("_DEV5_"), std::string::npos);
    EXPECT_NE(texts[1].find("_DEV7_"), std::string::npos);
    ASSERT_TRUE(RunUntil([&] { return States() == "3|success\n5|success\n7|success\n"; }, 5000));
    const size_t before = panel_.UploadCounts().size();
    RunUntil([] { return false; }, 30000);
    const size_t passes = panel_.UploadCounts().size() - before;
    EXPECT_GE(passes, 8u);  // 30 s of 3.05 s passes
    EXPECT_LE(passes, 11u);
    EXPECT_EQ(uploader_.Texts().size(), 2u) << "a finished row is not sent again";
    EXPECT_EQ(panel_.UploadCounts().back(), "0/0/2");  // row 3 was sent on another day
    EXPECT_EQ(Sql("SELECT count(*) FROM Record WHERE UploadTime LIKE '2024-06-03 %';"), "2\n");
}

// Guards the platform's error answer: the row is finished as "fail" with
// the platform's message (UTF-8 in the file) and the next row goes out.
TEST_F(Upload, PlatformErrorStoresFailAndMovesOn) {
    Rows(7, "DELETE FROM Record WHERE Id IN (1,2,3,4,6);");
    uploader_.codes["DEV5"] = -3;
    Start();
    ASSERT_TRUE(RunUntil([&] { return States() == "5|fail\n7|success\n"; }, 10000));
    EXPECT_EQ(uploader_.CountFor("DEV5"), 1);
    const std::u8string message = u8"上传设备ID归属请求异常! 平台拒绝";
    std::string hex;
    for (char8_t c : message) {
        static const char* digits = "0123456789ABCDEF";
        hex += digits[static_cast<unsigned char>(c) >> 4];
        hex += digits[static_cast<unsigned char>(c) & 15];
    }
    EXPECT_EQ(Sql("SELECT hex(UploadErrorDesc) FROM Record WHERE Id=5;"), hex + "\n");
}

// Guards the retry: a failed request leaves the row as it was, it is tried
// again every 3 s, and the rows behind it wait.
TEST_F(Upload, FailedRequestRetriesAndBlocksLaterRows) {
    Rows(7, "DELETE FROM Record WHERE Id IN (1,2,3,4,6);");
    uploader_.codes["DEV5"] = -1;
    Start();
    RunUntil([] { return false; }, 9500);
    EXPECT_GE(uploader_.CountFor("DEV5"), 3);
    EXPECT_LE(uploader_.CountFor("DEV5"), 4);
    EXPECT_EQ(uploader_.CountFor("DEV7"), 0);
    EXPECT_EQ(States(), "5|-\n7|-\n");
    EXPECT_NE(qvtest::AllFilesBelow(work_ + "/logs")
                  .find("实时上传ID归属失败，上传失败 或 更新到数据库 失败，等待重试"),
              std::string::npos);
}

// Guards an incomplete row: stored as "fail" with the English message, never sent.
TEST_F(Upload, RowWithoutMakerCodeIsFailedUnsent) {
    Rows(1, "UPDATE Record SET MakerCode='' WHERE Id=1;");
    Start();
    ASSERT_TRUE(RunUntil([&] { return States() == "1|fail\n"; }, 10000));
    EXPECT_TRUE(uploader_.Texts().empty());
    EXPECT_EQ(Sql("SELECT UploadErrorDesc FROM Record;"),
              std::string(kIdBelongIncompleteMessage) + "\n");
}

// Guards the item: the trimmed model's Base64, the check code as the
// platform computes it, and the same line the day's ownership file holds.
TEST_F(Upload, ItemMatchesThePlatformsCheckAndTheDayFile) {
    SIDBelongRecord row;
    row.Id = "1";
    row.MakerCode = "M01";
    row.DealerCode = "D01";
    row.DeviceID = "VRN10000000001";
    row.DeviceModel = " X1 ";
    IdBelongUploadItem item;
    std::string error;
    ASSERT_EQ(MakeIdBelongUploadItem(row, item, error), kIdBelongItemOk) << error;
    const std::string checked = "M01+D01+VRN10000000001+WDE=";
    const qvtest::ProgramResult md5 = qvtest::RunProgram(
        {"python3", "-c",
         "import hashlib,sys; "
         "print(hashlib.md5((sys.argv[1]+sys.argv[2]).encode()).hexdigest()[8:24])",
         checked, kSalt});
    ASSERT_EQ(md5.out.size(), 17u) << md5.out;
    EXPECT_EQ(item.item, "M01_D01_VRN10000000001_WDE=_" + md5.out.substr(0, 16));
    EXPECT_EQ(item.plain, "M01_D01_VRN10000000001_X1");
    EXPECT_EQ(item.text, "[\"" + item.item + "\"]");

    IdBelongExport& day = IdBelongExport::GetInstance();
    ASSERT_EQ(day.WriteFile(work_ + "/IDBelong", "M01", "D01"), kRecordOk);
    ASSERT_EQ(day.BuildUploadText(row.DeviceID, "M01", "D01", row.DeviceModel), kRecordOk);
    EXPECT_EQ(qvtest::AllFilesBelow(work_ + "/IDBelong"), item.item + "\r\n");
    qvproduction::test::ResetIdBelongExport();

    // A quote or backslash in a code cannot break the JSON text.
    row.MakerCode = "M\"0\\1";
    ASSERT_EQ(MakeIdBelongUploadItem(row, item, error), kIdBelongItemOk);
    cJSON* parsed = cJSON_Parse(item.text.c_str());
    ASSERT_TRUE(cJSON_IsArray(parsed));
    ASSERT_EQ(cJSON_GetArraySize(parsed), 1);
    EXPECT_EQ(std::string(cJSON_GetArrayItem(parsed, 0)->valuestring), item.item);
    cJSON_Delete(parsed);

    // No salt: no check code, nothing to send.
    pl::SetSecretsFilePath(tmp_.Path("missing.ini"));
    EXPECT_EQ(MakeIdBelongUploadItem(row, item, error), kIdBelongItemNoCheckCode);
    EXPECT_NE(error.find("CheckCodeSalt"), std::string::npos);
}

// Guards the counts without a database ("--") and the panel link: counts
// reach the panel only while it is attached.
TEST_F(Upload, CountsReachOnlyAnAttachedPanel) {
    manager_->AttachUserCtrl(&panel_);
    Start();
    ASSERT_TRUE(RunUntil([&] { return !panel_.UploadCounts().empty(); }, 10000));
    EXPECT_EQ(panel_.UploadCounts()[0], "--/--/--");
    manager_->AttachUserCtrl(nullptr);
    const size_t seen = panel_.UploadCounts().size();
    RunUntil([] { return false; }, 10000);
    EXPECT_EQ(panel_.UploadCounts().size(), seen);
}

// Guards the start: no uploader, no thread (one log line); an uploader that
// comes after the start request starts it.
TEST_F(Upload, StartsOnlyWithAnUploaderInEitherOrder) {
    manager_->StartIdBelongUpload();
    EXPECT_TRUE(manager_->IsUploadEnded());
    EXPECT_NE(qvtest::AllFilesBelow(work_ + "/logs").find("ID归属上传未配置"), std::string::npos);
    manager_->SetIdBelongUploader(&uploader_);
    EXPECT_FALSE(manager_->IsUploadEnded());
}

// Guards the stop: a 3 s pause ends at once, and the thread's last line is
// written before its end is signalled.
TEST_F(Upload, StopEndsAPauseAtOnce) {
    Start();
    ASSERT_TRUE(RunUntil([&] { return clock_->SleeperCount() > 0; }, 1000));  // no rows: 3 s
    auto stopped = std::make_shared<std::atomic<bool>>(false);
    CDevMnger* manager = manager_.get();
    const std::uint64_t stopAt = clock_->NowMs();
    pl::StartWorker("Stopper", [manager, stopped] {
        manager->StopThreads();  // two 100 ms pauses of its own
        *stopped = true;
    });
    // The clock stands still: only the stop (set before the stopper's own
    // pauses) can end the thread's 3 s pause.
    for (int i = 0; i < 10000 && !manager_->IsUploadEnded(); ++i) {
        ::usleep(1000);
    }
    EXPECT_TRUE(manager_->IsUploadEnded()) << "the thread sleeps out its pause";
    EXPECT_EQ(clock_->NowMs(), stopAt);
    ASSERT_TRUE(RunUntil([&] { return stopped->load(); }, 5000));
    EXPECT_NE(qvtest::AllFilesBelow(work_ + "/logs").find("已结束ID归属实时上传线程"),
              std::string::npos);
}

}  // namespace
